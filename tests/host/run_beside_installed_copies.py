#!/usr/bin/env python3
"""Runs the host tests for a user who has broken copies of the plug-in installed.

Usage: run_beside_installed_copies.py HOST_TESTS_EXE PLUGIN_URI BUILT_LV2_BUNDLE BUILT_VST3_BUNDLE

A temporary HOME gets what an installation leaves there, spoilt: ~/.lv2/<bundle> declares the plug-in's
URI with a binary of garbage bytes, a second LV2 bundle declares the same URI with a binary path that
points elsewhere, and ~/.vst3/<bundle> holds a garbage module. The host tests then run with that HOME
and must pass as they do on a clean machine. Without the tests' own isolation, JUCE's LV2 host would
meet the broken bundle first and ignore the built one.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

GARBAGE = b"\x7fELF but not really a shared object\n" * 64


def broken_lv2_bundle(folder, uri, binary):
    folder.mkdir(parents=True)
    (folder / "manifest.ttl").write_text(
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        f"<{uri}>\n"
        "\ta lv2:Plugin ;\n"
        f"\tlv2:binary <{binary}> ;\n"
        "\trdfs:seeAlso <dsp.ttl> .\n")
    (folder / "dsp.ttl").write_text(
        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n"
        f"<{uri}>\n"
        "\ta lv2:Plugin ;\n"
        "\tdoap:name \"Zun ora (broken copy)\" .\n")


def snapshot(folder):
    return sorted((p.relative_to(folder).as_posix(), p.is_dir() or p.read_bytes()) for p in folder.rglob("*"))


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2

    host_tests, uri = sys.argv[1], sys.argv[2]
    built_lv2, built_vst3 = Path(sys.argv[3]), Path(sys.argv[4])

    home = Path(tempfile.mkdtemp(prefix="zunora-installed-home-"))
    try:
        lv2 = home / ".lv2"
        lv2_binary = next(built_lv2.glob("*.so")).name
        broken_lv2_bundle(lv2 / built_lv2.name, uri, lv2_binary.replace(" ", "%20"))
        (lv2 / built_lv2.name / lv2_binary).write_bytes(GARBAGE)
        broken_lv2_bundle(lv2 / "Zun ora old.lv2", uri, "file:///nonexistent/" + lv2_binary.replace(" ", "%20"))

        for module in built_vst3.glob("Contents/*/*.so"):
            broken = home / ".vst3" / module.relative_to(built_vst3.parent)
            broken.parent.mkdir(parents=True)
            broken.write_bytes(GARBAGE)

        before = snapshot(home)
        # Only a run that never ends reaches this, before ctest's own limit for the test does.
        result = subprocess.run([host_tests], env=dict(os.environ, HOME=str(home)), timeout=1100)

        if snapshot(home) != before:
            print("the host tests changed the HOME they were started with")
            return 1

        return result.returncode
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
