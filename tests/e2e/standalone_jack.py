#!/usr/bin/env python3
"""Runs the Standalone app beside a JACK server and checks that it plays through it.

Usage: standalone_jack.py APP
Run it under a virtual display, e.g. xvfb-run -a -s "-screen 0 1280x1024x24". Starts a private JACK server
with the dummy driver (no sound card needed), starts the app with a fresh HOME whose settings choose JACK,
and waits until the app's client "Zun ora" has registered its ports and connected them to the server's
system ports. Then it closes the app and stops the server. Exits 77 (skipped) when jackd is not installed.
Needs jackd, jack_wait and jack_lsp (Debian package jackd2).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

CLIENT = "Zun ora"
SKIPPED = 77
LIFETIME = ["timeout", "100"]   # the server and the app end by themselves even if this script is killed

# What the app stores in its settings file after JACK was chosen in its audio settings.
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
"""


def stop(process, timeout_s=10):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def app_ports(env):
    """The app's ports, each with the ports it is connected to."""
    listing = subprocess.run(["jack_lsp", "-c"], env=env, capture_output=True, text=True, timeout=10).stdout
    ports, current = {}, None
    for line in listing.splitlines():
        if not line.startswith(" "):
            current = line.strip() if line.startswith(CLIENT + ":") else None
            if current:
                ports[current] = []
        elif current:
            ports[current].append(line.strip())
    return ports


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2

    if not all(shutil.which(tool) for tool in ("jackd", "jack_wait", "jack_lsp")):
        print("jackd, jack_wait or jack_lsp not installed (Debian package jackd2): skipped")
        return SKIPPED

    home = tempfile.mkdtemp(prefix="zunora-jack-home-")
    server_name = f"zunora-test-{os.getpid()}"
    env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=server_name, JACK_NO_AUDIO_RESERVATION="1")
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", CLIENT + ".settings"), "w") as settings:
        settings.write(SETTINGS)

    server = app = None
    try:
        server = subprocess.Popen(LIFETIME + ["jackd", "--no-realtime", "-n", server_name, "-d", "dummy", "-r", "48000", "-p", "512"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if subprocess.run(["jack_wait", "-w", "-t", "15"], env=env, capture_output=True, timeout=20).returncode != 0:
            print("FAIL: the JACK server did not start")
            return 1

        app = subprocess.Popen(LIFETIME + [sys.argv[1]], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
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
            print(f"FAIL: no ports of a client \"{CLIENT}\" connected to system:playback; saw {ports}")
        return 1
    finally:
        for process in (app, server):
            if process is not None:
                stop(process)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
