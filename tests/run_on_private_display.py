#!/usr/bin/env python3
"""Runs a command on a virtual X display of its own and returns the command's exit code.

Usage: run_on_private_display.py COMMAND [ARGUMENT...]

Xvfb chooses the display number itself (-displayfd): it takes the first number whose lock it can create,
so commands started side by side, by ctest or by several people on one machine, never share a display or
race for one. (xvfb-run -a picks a number first and starts the server after; started a dozen at a time it
sometimes runs its command on a display whose server is another's or has already given up.) Access needs
a cookie that only this run knows. The display is 1280 by 1024 pixels at 24 bits.
"""

import os
import secrets
import signal
import struct
import subprocess
import sys
import tempfile

def write_cookie(path, cookie):
    """An Xauthority file whose one entry matches every display (family and number left open)."""
    def counted(data):
        return struct.pack(">H", len(data)) + data

    family_wild = 0xFFFF
    with open(path, "wb") as file:
        file.write(struct.pack(">H", family_wild) + counted(b"") + counted(b"")
                   + counted(b"MIT-MAGIC-COOKIE-1") + counted(cookie))


def read_display_number(fd, server):
    """The number Xvfb writes to its display fd once it accepts clients; None if it gives up first."""
    text = b""
    with os.fdopen(fd, "rb") as reader:
        while not text.endswith(b"\n"):
            chunk = reader.read(1)
            if not chunk:
                return None
            text += chunk
    return int(text) if server.poll() is None else None


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2

    # Stopped from outside (ctest's timeout), the server still goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))

    with tempfile.TemporaryDirectory(prefix="zunora-display-") as folder:
        authority = os.path.join(folder, "Xauthority")
        write_cookie(authority, secrets.token_bytes(16))

        read_end, write_end = os.pipe()
        with open(os.path.join(folder, "Xvfb.log"), "wb") as log:
            server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp", "-auth", authority],
                                      pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(write_end)

        try:
            number = read_display_number(read_end, server)
            if number is None:
                with open(os.path.join(folder, "Xvfb.log"), errors="replace") as log:
                    print("run_on_private_display: Xvfb did not start:\n" + log.read(), file=sys.stderr)
                return 1

            env = dict(os.environ, DISPLAY=f":{number}", XAUTHORITY=authority)
            return subprocess.run(sys.argv[1:], env=env).returncode
        finally:
            server.terminate()
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


if __name__ == "__main__":
    sys.exit(main())
