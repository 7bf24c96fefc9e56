#!/usr/bin/env python3
"""Runs the Standalone app beside a JACK server and checks that it plays through it.

Usage: standalone_jack.py APP
Run it on a virtual display, e.g. through tests/run_on_private_display.py. Starts a JACK server of the
test's own name with the dummy driver (no sound card needed), starts the app with a fresh HOME whose
settings choose JACK (see private_audio.py), and waits until the app's client "Zun ora" has registered its
ports and connected them to the server's system ports. Then it closes the app and stops the server. Exits
77 (skipped) when jackd is not installed. Needs jackd, jack_wait and jack_lsp (Debian package jackd2).
"""

import shutil
import subprocess
import sys
import tempfile
import time

import private_audio

SKIPPED = 77

# Waits only for something that never comes: from the app's start, which a busy machine may make slow.
CONNECTED_TIMEOUT_S = 120


def app_ports(env):
    """The app's ports, each with the ports it is connected to."""
    return {port: connections for port, connections in private_audio.jack_connections(env).items()
            if port.startswith(private_audio.APP_NAME + ":")}


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2

    if not all(shutil.which(tool) for tool in private_audio.JACK_TOOLS):
        print("jackd, jack_wait or jack_lsp not installed (Debian package jackd2): skipped")
        return SKIPPED

    server = app = None
    with tempfile.TemporaryDirectory(prefix="zunora-jack-") as home:
        env = private_audio.private_environment(home, private_audio.jack_server_name("jack"),
                                                private_audio.JACK_SYSTEM_PORTS)
        try:
            server = private_audio.start_jack_server(env, env["JACK_DEFAULT_SERVER"])
            if not private_audio.wait_for_jack_server(env):
                print("FAIL: the JACK server did not start")
                return 1

            app = subprocess.Popen(private_audio.LIFETIME + [sys.argv[1]], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + CONNECTED_TIMEOUT_S
            ports = {}
            while time.monotonic() < deadline and app.poll() is None:
                ports = app_ports(env)
                outputs = [p for p in ports if "out" in p.lower()]
                if outputs and all(any(c.startswith("system:playback") for c in ports[p]) for p in outputs):
                    print("the app's JACK ports: " + "; ".join(f"{p} -> {', '.join(c) or '-'}" for p, c in ports.items()))
                    return 0
                time.sleep(0.25)

            if app.poll() is not None:
                print(f"FAIL: the app exited with {app.returncode}")
            else:
                print(f"FAIL: no ports of a client \"{private_audio.APP_NAME}\" connected to system:playback; saw {ports}")
            return 1
        finally:
            private_audio.stop(app)
            private_audio.stop(server)


if __name__ == "__main__":
    sys.exit(main())
