#!/usr/bin/env python3
"""Opens the Standalone app on the current X display, photographs its window and checks that it shows the
editor: the stretched artwork, the lamp lit "SAFE" (no audio has been processed) and its two texts.

Usage: standalone_screenshot.py APP BACKGROUND_PNG OUTPUT_PNG
Run it on a virtual display, e.g. through tests/run_on_private_display.py. OUTPUT_PNG receives the
editor's 750 by 500 pixels cut from the window (the Standalone wrapper adds a title bar and, with no audio
device, a warning bar above the editor).
The app gets no audio device, whatever the machine offers (see private_audio.py): a device would process
silence, and silence reads "CHECK".
Needs only the Python standard library, xwininfo (x11-utils) and import/convert (imagemagick).
"""

import colorsys
import os
import re
import subprocess
import sys
import tempfile
import time

import private_audio

EDITOR_W, EDITOR_H = 750, 500
WINDOW_TITLE = "Zun ora"

SAFE_STATUS = (0x43, 0xA1, 0x5B)
LAMP_BODY_POINT = (547, 450)          # inside the lamp body, below its highlight
STATUS_BOX = (575, 430, 132, 26)      # x, y, width, height
CAPTION_BOX = (575, 410, 132, 18)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def multiplied_brightness(rgb, factor):
    h, s, v = colorsys.rgb_to_hsv(*(c / 255.0 for c in rgb))
    return tuple(round(c * 255.0) for c in colorsys.hsv_to_rgb(h, s, min(1.0, v * factor)))


def brighter(rgb, amount):
    scale = 1.0 / (1.0 + amount)
    return tuple(int(255 - scale * (255 - c)) for c in rgb)


class Picture:
    """An RGB picture read through ImageMagick as a binary PPM."""

    def __init__(self, path, resize=None):
        command = ["convert", path] + (["-resize", resize] if resize else []) + ["-depth", "8", "ppm:-"]
        data = subprocess.run(command, check=True, capture_output=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = data[header.end():]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def close(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


# Waits that end only when something never comes; a busy machine may need much of them.
WINDOW_TIMEOUT_S = 120.0
EDITOR_TIMEOUT_S = 60.0

# The lamp reads "SAFE" until the meter's first tick whatever the app plays, so it is read again after
# many meter periods (41 ms each).
METER_SETTLE_S = 2.0


def find_window(timeout_s=WINDOW_TIMEOUT_S):
    """The id and size of the app's top-level window, once it is mapped at least editor-sized."""
    deadline = time.monotonic() + timeout_s
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) "' + re.escape(WINDOW_TITLE) + r'".*?(\d+)x(\d+)[+-]\d+[+-]\d+', re.M)

    while time.monotonic() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout

        for wid, w, h in pattern.findall(tree):
            if int(w) >= EDITOR_W and int(h) >= EDITOR_H:
                return wid, int(w), int(h)

        time.sleep(0.25)

    fail("no window named \"%s\" appeared" % WINDOW_TITLE)


def find_editor(shot, art):
    """Offset of the editor inside the window: where the stretched artwork matches best."""
    samples = [(x, y) for y in range(12, EDITOR_H, 37) for x in range(9, EDITOR_W, 41)
               if not (500 <= x < 735 and 390 <= y < 485) and not (190 <= x < 270 and 350 <= y < 430)]
    best = None

    for oy in range(0, shot.height - EDITOR_H + 1):
        for ox in range(0, shot.width - EDITOR_W + 1):
            errors = sorted(max(abs(p - q) for p, q in zip(shot.at(ox + x, oy + y), art.at(x, y)))
                            for x, y in samples)
            median = errors[len(errors) // 2]

            if best is None or median < best[0]:
                best = (median, ox, oy)

    return best


def count_near(shot, origin, box, colour, tolerance):
    ox, oy = origin
    x0, y0, w, h = box
    return sum(close(shot.at(ox + x, oy + y), colour, tolerance)
               for y in range(y0, y0 + h) for x in range(x0, x0 + w))


def check_editor(shot, art):
    """The editor's offset in the window, and what is wrong with what the window shows (None if nothing)."""
    median, ox, oy = find_editor(shot, art)
    where = "editor at (%d, %d) in the %dx%d window" % (ox, oy, shot.width, shot.height)

    if median > 16:
        return (ox, oy), "the window does not show the artwork (median error %d)" % median

    body = multiplied_brightness(SAFE_STATUS, 1.2)
    lamp = shot.at(ox + LAMP_BODY_POINT[0], oy + LAMP_BODY_POINT[1])

    if not close(lamp, body, 6):
        return (ox, oy), "%s: the lamp body is %s, not the lit SAFE colour %s" % (where, lamp, body)

    status_pixels = count_near(shot, (ox, oy), STATUS_BOX, brighter(SAFE_STATUS, 0.25), 6)
    caption_pixels = count_near(shot, (ox, oy), CAPTION_BOX, (255, 255, 255), 6)

    if status_pixels < 40:
        return (ox, oy), "%s: no status word in the SAFE colour (%d pixels)" % (where, status_pixels)

    if caption_pixels < 40:
        return (ox, oy), "%s: no white caption (%d pixels)" % (where, caption_pixels)

    print("%s, median artwork error %d, lamp %s" % (where, median, lamp))
    return (ox, oy), None


def check_standalone(app, background, output):
    """Starts the app with no audio device, checks its editor and saves the editor's picture to output."""
    art = Picture(background, "%dx%d!" % (EDITOR_W, EDITOR_H))

    with tempfile.TemporaryDirectory(prefix="zunora-screenshot-") as home:
        env = private_audio.private_environment(home, private_audio.jack_server_name("no-server"),
                                                private_audio.NO_DEVICE)
        log = open(os.path.join(home, "app.log"), "w")
        process = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT)

        try:
            wid, _, _ = find_window()
            shot_path = os.path.join(home, "window.png")
            deadline = time.monotonic() + EDITOR_TIMEOUT_S

            def photograph():
                if process.poll() is not None:
                    fail("the app exited with code %d" % process.returncode)

                subprocess.run(["import", "-window", wid, shot_path], check=True, capture_output=True)
                return check_editor(Picture(shot_path), art)

            # The window may be mapped before its first paint; photograph until the editor shows.
            while True:
                (ox, oy), problem = photograph()

                if problem is None:
                    break

                if time.monotonic() > deadline:
                    fail(problem)

                time.sleep(0.5)

            time.sleep(METER_SETTLE_S)
            (ox, oy), problem = photograph()

            if problem is not None:
                fail("after %.0f s: %s" % (METER_SETTLE_S, problem))

            os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
            subprocess.run(["convert", shot_path, "-crop", "%dx%d+%d+%d" % (EDITOR_W, EDITOR_H, ox, oy),
                            "+repage", "-strip", output], check=True)
            print("PASS: editor shown; screenshot saved to " + output)
        finally:
            private_audio.stop(process)
            log.close()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2

    check_standalone(*sys.argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
