#!/usr/bin/env python3
"""Mutation check of the signal-path tests.

Applies one small fault at a time to the signal path (a changed constant, a flipped sign, a turned
comparison), rebuilds zunora_tests, runs the signal-path suites and reports whether any test failed. The
faults go into a private copy of the checkout inside the build directory (build-mutants/tree), never into
the checkout itself, so other builds of the worktree cannot pick one up; the copied file is restored after
each mutant, also on a failed build, an exception or Ctrl-C. A developer tool: CI does not run it.

    tests/mutation/run_mutants.py                    # every mutant
    tests/mutation/run_mutants.py --only 3 --only 7  # some of them (numbers from --list)
    tests/mutation/run_mutants.py --list

For a mutant that no test catches, the script also runs the model comparison's measuring tool and prints how
far that mutant moves the output, in dB below the programme's peak.
"""

import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PROCESSOR = "Source/PluginProcessor.cpp"
STAGES = "Source/SignalStages.h"

# (what the fault is, file, exact original text, faulty text); the original must occur exactly once.
MUTANTS = [
    # Side widening
    ("band gain g2 3 % low (0.75 -> 0.7275)", PROCESSOR,
     "const float g2 = 1.0f + 0.75f * s.widthDrive;", "const float g2 = 1.0f + 0.7275f * s.widthDrive;"),
    ("band gain g3 3 % high (1.45 -> 1.4935)", PROCESSOR,
     "const float g3 = 1.0f + 1.45f * s.widthDrive;", "const float g3 = 1.0f + 1.4935f * s.widthDrive;"),
    ("band gain g4 3 % high (0.8 -> 0.824)", PROCESSOR,
     "const float g4 = 1.0f + 0.8f * s.widthDrive;", "const float g4 = 1.0f + 0.824f * s.widthDrive;"),
    ("bass band reduction 0.985 -> 0.95", PROCESSOR,
     "const float g0 = 1.0f - 0.985f * smoothStep", "const float g0 = 1.0f - 0.95f * smoothStep"),
    ("band split at 2.1 kHz instead of 2 kHz", PROCESSOR,
     "{ &sideLow2k, 2000.0f }", "{ &sideLow2k, 2100.0f }"),
    ("width curve 0.33 -> 0.34", STAGES,
     "+ 0.33f * (widthPos * widthPos)", "+ 0.34f * (widthPos * widthPos)"),
    ("level range /27 -> /28", STAGES,
     "+ 34.0f) / 27.0f);", "+ 34.0f) / 28.0f);"),
    ("level follower attack 45 -> 50 ms", PROCESSOR,
     "prepareFollower (levelFollower, fs, 45.0f, 420.0f);", "prepareFollower (levelFollower, fs, 50.0f, 420.0f);"),
    ("level factor 1.04 -> 1.0", PROCESSOR,
     "(1.04f - 0.1f * smoothStep (levelAmount))", "(1.0f - 0.1f * smoothStep (levelAmount))"),
    ("guard slope /0.3 -> /0.35", STAGES,
     "clamp01 ((correlation + 0.25f) / 0.3f)", "clamp01 ((correlation + 0.25f) / 0.35f)"),
    ("guard fall and rise swapped (> -> <)", PROCESSOR,
     "guardGain > guardTarget ? guardFallCoef", "guardGain < guardTarget ? guardFallCoef"),
    ("guard fall time 80 -> 90 ms", PROCESSOR,
     "guardFallCoef = smoothingCoefficient (0.08f, fs);", "guardFallCoef = smoothingCoefficient (0.09f, fs);"),
    ("width smoothing 45 -> 50 ms", PROCESSOR,
     "widthSmoothCoef = smoothingCoefficient (0.045f, fs);", "widthSmoothCoef = smoothingCoefficient (0.05f, fs);"),
    ("width glides after preparing again", PROCESSOR,
     "widthSmoothed = widthTarget;", "widthSmoothed = 0.0f;"),
    # Analog colouring
    ("saturation residue amount 0.024 -> 0.025", PROCESSOR,
     "(0.024f * s.widthDrive) * colourDc", "(0.025f * s.widthDrive) * colourDc"),
    ("saturation offset constant 0.075 -> 0.08 (per block only)", PROCESSOR,
     "block.colourSatOffset = singleTanh (0.075f);", "block.colourSatOffset = singleTanh (0.08f);"),
    ("colour DC blocker 8 -> 10 Hz", PROCESSOR,
     "colourDcBlock.coef = onePoleCoefficient (8.0f, fs);", "colourDcBlock.coef = onePoleCoefficient (10.0f, fs);"),
    ("micro-delay difference becomes a sum", PROCESSOR,
     "(0.03f * s.widthDrive) * (tapA - tapB)", "(0.03f * s.widthDrive) * (tapA + tapB)"),
    ("micro-delay A swing 1.3e-5 -> 1.4e-5", PROCESSOR,
     "((driftLfo + 1.0f) * 1.3e-5f + 2.0e-5f)", "((driftLfo + 1.0f) * 1.4e-5f + 2.0e-5f)"),
    ("drift rate 0.035 -> 0.045 Hz", PROCESSOR,
     "driftPhase = driftPhase + 0.035f / s.fs;", "driftPhase = driftPhase + 0.045f / s.fs;"),
    ("side allpass coefficient 0.61 -> 0.62 (output)", PROCESSOR,
     "const float allpassOut = sideAllpass - 0.61f * allpassIn;", "const float allpassOut = sideAllpass - 0.62f * allpassIn;"),
    ("side allpass addend 0.028 -> 0.03", PROCESSOR,
     "(0.028f * s.widthDrive) * (allpassOut - allpassIn)", "(0.03f * s.widthDrive) * (allpassOut - allpassIn)"),
    # Rainbow bloom
    ("bloom allpass coefficient sign flipped (0.55 -> -0.55)", PROCESSOR,
     "0.72f + ms, 0.55f, 0.31f + mc", "0.72f + ms, -0.55f, 0.31f + mc"),
    ("bloom level-match cap removed", PROCESSOR,
     "if (bloomBalance > 8.0f)\n        bloomBalance = 8.0f;", ""),
    ("bloom mid weight 0.78 -> 0.8", PROCESSOR,
     "0.78f * (midChainA - midChainB)", "0.8f * (midChainA - midChainB)"),
    ("bloom high-band shelf 0.28 -> 0.3", PROCESSOR,
     "+ 0.28f * (midHigh - l9000)", "+ 0.3f * (midHigh - l9000)"),
    ("bloom gate width slope 0.18 -> 0.2", PROCESSOR,
     "(0.12f + 0.18f * s.widthCurve)", "(0.12f + 0.2f * s.widthCurve)"),
    ("already-wide threshold 0.06 -> 0.07", PROCESSOR,
     "clamp01 ((ratio - 0.06f) / 0.46f)", "clamp01 ((ratio - 0.07f) / 0.46f)"),
    ("transient threshold 1.08 -> 1.0", PROCESSOR,
     "(fast - 1.08f * slow)", "(fast - 1.0f * slow)"),
    ("correlation gate offset 0.1 -> 0.15", PROCESSOR,
     "clamp01 ((correlation + 0.1f) / 0.55f)", "clamp01 ((correlation + 0.15f) / 0.55f)"),
    ("swirl rate 0.011 -> 0.013 Hz", PROCESSOR,
     "float phase = swirlPhase + 0.011f / s.fs;", "float phase = swirlPhase + 0.013f / s.fs;"),
    ("bloom gate smoothing 60 -> 70 ms", PROCESSOR,
     "rainbowSmoothCoef = smoothingCoefficient (0.06f, fs);", "rainbowSmoothCoef = smoothingCoefficient (0.07f, fs);"),
    # Output stage
    ("side trim 0.01 -> 0.02", PROCESSOR,
     "(1.0f - 0.01f * s.widthCurve) * sideMixed", "(1.0f - 0.02f * s.widthCurve) * sideMixed"),
    ("bass mono corner 120 -> 130 Hz (first section)", PROCESSOR,
     "{ &bassCutA, 120.0f }", "{ &bassCutA, 130.0f }"),
    ("limiter peak follows the quieter channel", PROCESSOR,
     "rightMagnitude > leftMagnitude ? rightMagnitude : leftMagnitude",
     "rightMagnitude < leftMagnitude ? rightMagnitude : leftMagnitude"),
    ("limiter release 190 -> 200 ms", PROCESSOR,
     "prepareFollower (outPeakFollower, fs, 28.0f, 190.0f);", "prepareFollower (outPeakFollower, fs, 28.0f, 200.0f);"),
    ("limiter threshold -11 -> -12 dB", STAGES,
     "singleLog10 (peakEnvelope + 1e-7f) + 11.0f;", "singleLog10 (peakEnvelope + 1e-7f) + 12.0f;"),
    ("limiter ratio 0.065 -> 0.07", STAGES,
     "float reductionDb = 0.065f * overDb;", "float reductionDb = 0.07f * overDb;"),
    ("limiter cap 0.85 -> 0.9 dB", STAGES,
     "if (reductionDb > 0.85f)\n            reductionDb = 0.85f;", "if (reductionDb > 0.9f)\n            reductionDb = 0.9f;"),
    ("soft saturation amount 0.055 -> 0.06", PROCESSOR,
     "const float outSatMix = 0.055f * s.widthCurve;", "const float outSatMix = 0.06f * s.widthCurve;"),
    ("soft saturation normaliser tanh(1.035) -> tanh(1.03)", PROCESSOR,
     "block.outSatNorm = singleTanh (1.035f);", "block.outSatNorm = singleTanh (1.03f);"),
    ("correlation meter 240 -> 260 ms", PROCESSOR,
     "corrCoef = smoothingCoefficient (0.24f, fs);", "corrCoef = smoothingCoefficient (0.26f, fs);"),
    ("correlation meter cross term sign", PROCESSOR,
     "corrLR = k * corrLR + ((1.0f - k) * left) * right;", "corrLR = k * corrLR - ((1.0f - k) * left) * right;"),
]

SIGNAL_SUITES = "SignalModel.*:SignalPath.*:SignalStages.*:Preparation.*:ProcessorObject.*"
MEASURE = "SignalModel.DISABLED_MeasureLegitimateDifferences"


def run(command, timeout=None, cwd=ROOT):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def copy_checkout(destination):
    """Mirrors the checkout's sources (no build directories, no git data) into `destination`."""
    ignore = shutil.ignore_patterns(".git", "build*", ".cache", "out", "__pycache__")
    shutil.copytree(ROOT, destination, ignore=ignore, dirs_exist_ok=True)


def build(build_dir):
    result = run(["cmake", "--build", build_dir, "--target", "zunora_tests", "--parallel", "4"])
    return result.returncode == 0, result.stdout + result.stderr


def run_tests(build_dir, gtest_filter, timeout):
    binary = Path(build_dir) / "tests" / "zunora_tests"
    try:
        result = run([str(binary), f"--gtest_filter={gtest_filter}"], timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, ["(timed out)"]
    failed = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+)", result.stdout, re.M)))
    # The model comparison's failures name the distance they found; the largest tells how loud the fault is.
    distances = [float(d) for d in re.findall(r"<= \(tolerance\), actual: (\S+) vs", result.stdout)]
    if distances:
        failed.append(f"model distance up to {max(distances):.3g}")
    return result.returncode == 0, failed


def measure(build_dir, timeout):
    """Worst processor-against-model distance over the scenarios, and the model's largest output peak."""
    binary = Path(build_dir) / "tests" / "zunora_tests"
    result = run([str(binary), "--gtest_also_run_disabled_tests", f"--gtest_filter={MEASURE}"], timeout=timeout)
    worst, peak = 0.0, 0.0
    for line in result.stdout.splitlines():
        m = re.search(r"processor (\S+) \(corr (\S+)\)\s+peak (\S+)", line)
        if m:
            worst = max(worst, float(m.group(1)))
            peak = max(peak, float(m.group(3)))
    return worst, peak


class SourceEdit:
    """Applies one textual fault and puts the file back exactly as it was, whatever happens."""

    def __init__(self, tree, relative_path, original, faulty):
        self.path = tree / relative_path
        self.original, self.faulty = original, faulty
        self.saved = None

    def __enter__(self):
        self.saved = self.path.read_bytes()
        text = self.saved.decode()
        count = text.count(self.original)
        if count != 1:
            raise RuntimeError(f"{self.path.name}: expected the original text once, found it {count} times:\n"
                               f"{self.original}")
        self.path.write_text(text.replace(self.original, self.faulty))
        return self

    def __exit__(self, *exc):
        self.path.write_bytes(self.saved)
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build-mutants")
    parser.add_argument("--juce-dir", default=os.environ.get("ZUNORA_JUCE_DIR", "/work/main/.cache/juce-8.0.6+ds-2"))
    parser.add_argument("--filter", default=SIGNAL_SUITES, help="gtest filter for the suites to run")
    parser.add_argument("--only", type=int, action="append", help="mutant number (from --list); repeatable")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--timeout", type=int, default=600, help="seconds per test run")
    args = parser.parse_args()

    if args.list:
        for number, (label, path, _, _) in enumerate(MUTANTS, 1):
            print(f"{number:3}  {label}  [{path}]")
        return 0

    # SIGTERM is turned into KeyboardInterrupt so that the restoring code runs for it too.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))

    build_dir = (ROOT / args.build_dir).resolve()
    tree = build_dir / "tree"
    copy_checkout(tree)
    cache = build_dir / "CMakeCache.txt"
    if cache.exists() and f"CMAKE_HOME_DIRECTORY:INTERNAL={tree}\n" not in cache.read_text():
        cache.unlink()    # configured from elsewhere: start this build directory afresh
        shutil.rmtree(build_dir / "CMakeFiles", ignore_errors=True)
    if not (build_dir / "build.ninja").exists() or not cache.exists():
        configure = run(["cmake", "-S", str(tree), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                         f"-DZUNORA_JUCE_DIR={args.juce_dir}"])
        if configure.returncode != 0:
            print(configure.stdout + configure.stderr, file=sys.stderr)
            return 2

    ok, log = build(build_dir)
    if not ok:
        print(log, file=sys.stderr)
        return 2
    passed, failed = run_tests(build_dir, args.filter, args.timeout)
    if not passed:
        print(f"the unmodified code fails: {failed}", file=sys.stderr)
        return 2

    selected = [(n, m) for n, m in enumerate(MUTANTS, 1) if not args.only or n in args.only]
    results = []
    try:
        for number, (label, path, original, faulty) in selected:
            started = time.monotonic()
            with SourceEdit(tree, path, original, faulty):
                ok, log = build(build_dir)
                if not ok:
                    outcome, detail = "BUILD FAILED", log.strip().splitlines()[-1:]
                else:
                    passed, failed = run_tests(build_dir, args.filter, args.timeout)
                    if passed:
                        worst, peak = measure(build_dir, args.timeout)
                        outcome = "missed"
                        detail = [f"moves the output by at most {worst:.3g} "
                                  f"({20 * math.log10(max(worst, 1e-30) / peak):.0f} dB re peak {peak:.2f})"]
                    else:
                        outcome, detail = "caught", failed
            results.append((number, label, outcome, detail))
            print(f"{number:3}  {outcome:7}  {label}  ({time.monotonic() - started:.0f} s)\n       {'; '.join(detail)}",
                  flush=True)
    except KeyboardInterrupt:
        print("\ninterrupted; the sources are restored", file=sys.stderr)
    finally:
        build(build_dir)    # leave the mutant build matching the restored sources

    caught = sum(1 for r in results if r[2] == "caught")
    print(f"\n{caught} of {len(results)} mutants caught")
    for number, label, outcome, detail in results:
        if outcome != "caught":
            print(f"  not caught: {number} {label}: {outcome} {'; '.join(detail)}")
    return 0 if caught == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
