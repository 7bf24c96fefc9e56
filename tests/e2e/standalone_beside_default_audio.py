#!/usr/bin/env python3
"""The screenshot check on a machine whose audio is there for the taking: a JACK server runs under the
default name, as PipeWire's JACK interface does on most Linux desktops, and ALSA's default device works (it
plays into a file). The app must still get no audio device: its lamp reads "SAFE", it registers no client
with that server and plays nothing through ALSA.

Usage: standalone_beside_default_audio.py APP BACKGROUND_PNG OUTPUT_PNG
Run it on a virtual display, e.g. through tests/run_on_private_display.py. The script runs itself again
in a mount namespace of its own (unshare) with its own /dev/shm, where JACK keeps its servers: the server
it starts under the default name is seen by nothing outside and meets no server of the user's or of another
test. Exits 77 (skipped) without jackd, jack_wait and jack_lsp (Debian package jackd2), or when unshare
cannot make the namespace (user namespaces switched off).
"""

import os
import shutil
import subprocess
import sys
import tempfile

import private_audio
import standalone_screenshot

SKIPPED = 77
INSIDE = "--inside-private-namespace"

# A working default device for any program that uses ALSA without choosing: it plays into a file.
ALSA_DEFAULT_INTO_FILE = """pcm.!default {{
    type file
    slave.pcm {{ type null }}
    file "{played}"
    format "raw"
}}
"""


def fail(message):
    print("FAIL: " + message)
    return 1


def in_private_namespace(args):
    """Runs this script again with `args` in a mount namespace whose /dev/shm is a new empty tmpfs."""
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare[1:1] = ["--user", "--map-root-user"]

    if subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
        print("unshare cannot make a mount namespace here (user namespaces switched off?): skipped")
        return SKIPPED

    mount_then_run = 'mount -t tmpfs -o mode=1777 zunora-shm /dev/shm && exec "$@"'
    return subprocess.run(unshare + ["sh", "-c", mount_then_run, "sh", sys.executable, os.path.abspath(__file__),
                                     INSIDE] + args).returncode


def beside_default_audio(app, background, output):
    with tempfile.TemporaryDirectory(prefix="zunora-default-audio-") as work:
        played = os.path.join(work, "alsa-default-played.raw")
        alsa_config = os.path.join(work, "alsa.conf")
        with open(alsa_config, "w") as config:
            config.write(ALSA_DEFAULT_INTO_FILE.format(played=played))

        # What any program finds that does not choose for itself: the default JACK server, ALSA's default.
        # (The server gets a HOME of its own, so it leaves nothing in the user's.)
        server_home = os.path.join(work, "server-home")
        os.mkdir(server_home)
        machine = {name: value for name, value in os.environ.items() if name != "JACK_DEFAULT_SERVER"}
        machine.update(ALSA_CONFIG_PATH=alsa_config, JACK_NO_AUDIO_RESERVATION="1", HOME=server_home)

        server = private_audio.start_jack_server(machine)
        try:
            if not private_audio.wait_for_jack_server(machine):
                return fail("the JACK server under the default name did not start")

            if not any(port.startswith("system:playback") for port in private_audio.jack_connections(machine)):
                return fail("the JACK server under the default name shows no system:playback ports")

            os.environ.clear()
            os.environ.update(machine)
            standalone_screenshot.check_standalone(app, background, output)

            clients = sorted({port.split(":")[0] for port in private_audio.jack_connections(machine)})
            if private_audio.APP_NAME in clients:
                return fail("the app registered with the JACK server under the default name: %s" % clients)

            if os.path.exists(played):
                return fail("the app played %d bytes through ALSA's default device" % os.path.getsize(played))

            print("PASS: beside the default JACK server (clients %s) and a working ALSA default device" % clients)
            return 0
        finally:
            private_audio.stop(server)


def main():
    args = sys.argv[1:]

    if args[:1] == [INSIDE]:
        return beside_default_audio(*args[1:])

    if len(args) != 3:
        print(__doc__, file=sys.stderr)
        return 2

    if not all(shutil.which(tool) for tool in private_audio.JACK_TOOLS):
        print("jackd, jack_wait or jack_lsp not installed (Debian package jackd2): skipped")
        return SKIPPED

    return in_private_namespace(args)


if __name__ == "__main__":
    sys.exit(main())
