"""The audio world the Standalone app meets in the end-to-end tests: chosen by the test, never the machine's.

A Standalone app started with nothing but a fresh HOME opens the first audio device it finds: a JACK server
under the default name (PipeWire's JACK interface runs one on most Linux desktops), or whatever ALSA's
default device is. The tests therefore give the app
  - a fresh HOME holding its settings file, which names the device the test wants (or none at all),
  - a JACK server name of the test's own (JACK_DEFAULT_SERVER), so that a server under the default name is
    never seen, and no JACK server is started on the app's behalf,
  - an ALSA configuration that defines no device (ALSA_CONFIG_PATH), so that neither a sound card nor
    ALSA's PulseAudio or PipeWire plug-ins can be opened, and
  - an empty runtime folder (XDG_RUNTIME_DIR) without any PIPEWIRE_* or PULSE_* settings, so that no
    PipeWire or PulseAudio server is found either.
"""

import os
import subprocess

APP_NAME = "Zun ora"

# The app's settings as it stores them once a device was chosen in its audio settings.
_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    {device_setup}
  </VALUE>
</PROPERTIES>
"""

# "<< none >>" chosen for both directions: the app opens no device and processes no audio.
NO_DEVICE = '<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName=""/>'

# The system ports of the JACK server the environment names.
JACK_SYSTEM_PORTS = '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>'

_SOUND_SERVER_VARIABLES = ("JACK_DEFAULT_SERVER", "JACK_START_SERVER", "JACK_PROMISCUOUS_SERVER",
                           "ALSA_CONFIG_PATH", "ALSA_CONFIG_DIR", "XDG_RUNTIME_DIR")


def private_environment(home, jack_server_name, device_setup):
    """The app's environment: `home` (an empty folder of the test's own) becomes its HOME and receives its
    settings file, which selects `device_setup`; JACK clients look for the server `jack_server_name`."""
    config = os.path.join(home, ".config")
    runtime = os.path.join(home, "runtime")
    os.makedirs(config, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)

    with open(os.path.join(config, APP_NAME + ".settings"), "w") as settings:
        settings.write(_SETTINGS.format(device_setup=device_setup))

    alsa_config = os.path.join(home, "alsa.conf")
    with open(alsa_config, "w") as empty:
        empty.write("# no devices: the test decides what audio the app gets\n")

    env = {name: value for name, value in os.environ.items()
           if name not in _SOUND_SERVER_VARIABLES and not name.startswith(("PIPEWIRE_", "PULSE_"))}
    env.update(HOME=home,
               JACK_DEFAULT_SERVER=jack_server_name,
               JACK_NO_START_SERVER="1",
               JACK_NO_AUDIO_RESERVATION="1",
               ALSA_CONFIG_PATH=alsa_config,
               XDG_RUNTIME_DIR=runtime)
    return env


def jack_server_name(purpose):
    """A JACK server name no other test process uses at the same time."""
    return f"zunora-{purpose}-{os.getpid()}"


# ---------------------------------------------------------------------------------------------------------
# JACK servers the tests start themselves (Debian package jackd2).

JACK_TOOLS = ("jackd", "jack_wait", "jack_lsp")

# The server and the app end by themselves even if the test is killed; longer than any test runs.
LIFETIME = ["timeout", "300"]

# Waits that end only when something never comes; a busy machine may need much of them.
SERVER_START_TIMEOUT_S = 60


def start_jack_server(env, name=None):
    """A JACK server with the dummy driver (no sound card needed), under `name` or the default name."""
    return subprocess.Popen(LIFETIME + ["jackd", "--no-realtime"] + (["-n", name] if name else [])
                            + ["-d", "dummy", "-r", "48000", "-p", "512"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for_jack_server(env):
    """True once the server the environment names accepts clients."""
    return subprocess.run(["jack_wait", "-w", "-t", str(SERVER_START_TIMEOUT_S)], env=env, capture_output=True,
                          timeout=SERVER_START_TIMEOUT_S + 30).returncode == 0


def jack_connections(env):
    """Every port of the server the environment names, with the ports it is connected to."""
    listing = subprocess.run(["jack_lsp", "-c"], env=env, capture_output=True, text=True, timeout=60).stdout
    ports, current = {}, None
    for line in listing.splitlines():
        if not line.startswith((" ", "\t")):
            current = line.strip()
            ports[current] = []
        elif current:
            ports[current].append(line.strip())
    return ports


def stop(process, timeout_s=10):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
