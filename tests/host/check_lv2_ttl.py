#!/usr/bin/env python3
"""Validates the LV2 bundle's Turtle files with lv2_validate against the installed LV2 vocabularies.

Usage: check_lv2_ttl.py BUNDLE_DIR PLUGIN_URI

Every file must also parse on its own (sordi) and hold no empty IRI <>: Turtle resolves <> to the file's
own address, so a host would read e.g. the maker's e-mail as file:///.../dsp.ttl. The lv2:default,
lv2:minimum and lv2:maximum of every parameter whose range is atom:Float or atom:Double must be literals
of a float type (xsd:decimal, xsd:double or xsd:float): plug-in checkers (lv2lint) fail a float
parameter whose bounds read as integers, which a plain 0 or 100 in Turtle does.

lv2_validate (sord_validate with the LV2 vocabulary bundles) reports a handful of findings on every bundle that JUCE's
LV2 TTL generator writes; those are listed below with the reason and accepted. Any other finding, a file
that does not parse or is skipped, or a validator that did not run fails the check.
"""

import re
import subprocess
import sys
from pathlib import Path

BLANK = r"b\d+"          # sord prints blank nodes as b<number>
LV2 = "http://lv2plug.in/ns/lv2core#"
DOAP = "http://usefulinc.com/ns/doap#"
UI = "http://lv2plug.in/ns/extensions/ui#"
OPTS = "http://lv2plug.in/ns/ext/options#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
RDFS = "http://www.w3.org/2000/01/rdf-schema#"
XSD = "http://www.w3.org/2001/XMLSchema#"

FLOAT_RANGES = {f"<{ATOM}Float>", f"<{ATOM}Double>"}
FLOAT_DATATYPES = {f"{XSD}decimal", f"{XSD}double", f"{XSD}float"}
BOUNDS = {f"<{LV2}default>": "lv2:default", f"<{LV2}minimum>": "lv2:minimum", f"<{LV2}maximum>": "lv2:maximum"}

# One N-Triples statement as sordi writes it: subject, predicate, object (an IRI, a blank node or a literal
# with an optional language tag or datatype).
NTRIPLE = re.compile(r'(<[^>]*>|_:\S+)\s+(<[^>]*>)\s+(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:@[\w-]+|\^\^<[^>]*>)?)\s*\.\s*$')


def accepted_findings(uri):
    u = re.escape(uri)
    return [
        # dsp.ttl: the plug-in carries doap:maintainer and doap:release, whose domain is doap:Project, but JUCE
        # types it only as lv2:Plugin (LV2 1.18 no longer makes lv2:Plugin a doap:Project).
        (re.escape(f"Subject not in domain <{DOAP}Project>"), u, re.escape(f"{DOAP}maintainer"), BLANK,
         "JUCE writes doap:maintainer on a plug-in it types only as lv2:Plugin"),
        (re.escape(f"Subject not in domain <{DOAP}Project>"), u, re.escape(f"{DOAP}release"), BLANK,
         "JUCE writes doap:release on a plug-in it types only as lv2:Plugin"),
        # dsp.ttl: JUCE gives a switch parameter (an lv2:Parameter, not a port) the port properties
        # lv2:enumeration and lv2:toggled.
        (re.escape(f"Subject not in domain <{LV2}Port>"), u + r":[A-Za-z0-9_]+", re.escape(f"{LV2}portProperty"),
         re.escape(f"{LV2}enumeration") + "|" + re.escape(f"{LV2}toggled"),
         "JUCE writes port properties on a switch parameter"),
        # ui.ttl: ui:noUserResize is a feature but listed as extension data, opts:interface is extension data
        # but listed as an optional feature.
        (re.escape(f"Object not in range <{LV2}ExtensionData>"), u + ":UI", re.escape(f"{LV2}extensionData"),
         re.escape(f"{UI}noUserResize"), "JUCE lists the feature ui:noUserResize as extension data"),
        (re.escape(f"Object not in range <{LV2}Feature>"), u + ":UI", re.escape(f"{LV2}optionalFeature"),
         re.escape(f"{OPTS}interface"), "JUCE lists the extension data opts:interface as a feature"),
        # manifest.ttl: the preset JUCE writes for the program keeps its number under <URI:Program>, a
        # property that JUCE defines nowhere.
        (r"Use of undefined property", BLANK, u + ":Program", r"\d+",
         "JUCE's preset state key <URI:Program> is not defined in any vocabulary"),
        (re.escape(f"Property <{uri}:Program> has no label"), BLANK, u + ":Program", r"\d+",
         "JUCE's preset state key <URI:Program> has no label"),
    ]


def read_triples(ttl_file):
    """The file's statements as sordi parses them, as (subject, predicate, object) in N-Triples form, or an
    error text."""
    try:
        result = subprocess.run(["sordi", "-i", "turtle", "-o", "ntriples", str(ttl_file), ttl_file.resolve().as_uri()],
                                capture_output=True, text=True, timeout=120)
    except FileNotFoundError:
        return "sordi not found (Debian package sordi)"

    if result.returncode != 0 or not result.stdout.strip():
        return f"sordi could not parse {ttl_file.name}: {result.stderr.strip()}"

    triples = []
    for line in result.stdout.splitlines():
        match = NTRIPLE.match(line)
        if match is None:
            return f"{ttl_file.name}: unexpected sordi output: {line}"
        triples.append(match.groups())
    return triples


def self_references(ttl_file, triples):
    """Problems that make a file not say what it means: an IRI resolves to the file itself (written as <>
    in the text)."""
    own_iri = f"<{ttl_file.resolve().as_uri()}>"
    problems = [f"{ttl_file.name}: IRI resolves to the file itself: {' '.join(triple)}"
                for triple in triples if own_iri in triple]
    text_without_literals = re.sub(r'"(?:[^"\\\n]|\\.)*"', '""', ttl_file.read_text())
    if "<>" in text_without_literals:
        problems.append(f"{ttl_file.name}: empty IRI <>")
    return problems


def literal_datatype(term):
    """The datatype IRI of an N-Triples literal (xsd:string when it has none), or None for a non-literal."""
    if not term.startswith('"'):
        return None
    match = re.search(r'\^\^<([^>]*)>$', term)
    return match.group(1) if match else f"{XSD}string"


def float_parameter_bounds(triples):
    """The bounds of atom:Float and atom:Double parameters that are not float literals, and the number of
    such parameters."""
    float_parameters = {s for s, p, o in triples if p == f"<{RDFS}range>" and o in FLOAT_RANGES}
    problems = [f"{BOUNDS[p]} of {s} is {o}, not a float literal"
                for s, p, o in triples
                if s in float_parameters and p in BOUNDS and literal_datatype(o) not in FLOAT_DATATYPES]
    return problems, len(float_parameters)


def parse_findings(stderr):
    """Each finding: the message after 'error: ' and up to three indented lines (subject, predicate, object)."""
    findings, skipped = [], []
    lines = stderr.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("Skipping file "):
            skipped.append(line[len("Skipping file "):].strip())
            continue
        if not line.startswith("error"):
            continue
        message = line[len("error:"):].strip() if line.startswith("error:") else line
        triple = []
        while i < len(lines) and len(triple) < 3 and (lines[i].startswith(" ") or lines[i].strip() == ""):
            if lines[i].strip():
                triple.append(lines[i].strip())
            i += 1
        findings.append((message, triple))
    return findings, skipped


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2

    bundle, uri = Path(sys.argv[1]), sys.argv[2]
    ttl_files = [bundle / name for name in ("manifest.ttl", "dsp.ttl", "ui.ttl")]
    missing = [str(f) for f in ttl_files if not f.is_file()]
    if missing:
        print("missing Turtle files: " + ", ".join(missing))
        return 1

    own_problems = []
    for ttl_file in ttl_files:
        triples = read_triples(ttl_file)
        if isinstance(triples, str):
            own_problems.append(triples)
            continue
        own_problems += self_references(ttl_file, triples)
        if ttl_file.name == "dsp.ttl":
            bound_problems, float_parameter_count = float_parameter_bounds(triples)
            own_problems += bound_problems
            if float_parameter_count == 0:
                own_problems.append("dsp.ttl declares no parameter with the range atom:Float")
    for problem in own_problems:
        print("REJECTED: " + problem)

    # lv2_validate passes its arguments on unquoted, so a bundle path with a blank (the product name has
    # one) would be split: it runs inside the bundle on the bare file names instead.
    try:
        result = subprocess.run(["lv2_validate", *(f.name for f in ttl_files)], cwd=bundle,
                                capture_output=True, text=True, timeout=240)
    except FileNotFoundError:
        print("lv2_validate not found (Debian packages lv2-dev and sordi)")
        return 1

    summary = re.search(r"Found (\d+) errors? among (\d+) files", result.stdout)
    if summary is None:
        print("lv2_validate did not run:\n" + result.stdout + result.stderr)
        return 1

    findings, skipped = parse_findings(result.stderr)
    # The validator's own list of vocabulary files names one that LV2 1.18 no longer ships; any other
    # skipped file is one of ours that was not read.
    ours_skipped = [s for s in skipped if not s.startswith("/usr/lib/lv2/")]
    rules = accepted_findings(uri)
    accepted, rejected = [], []

    for message, triple in findings:
        reason = None
        if len(triple) == 3:
            for msg_re, subj_re, pred_re, obj_re, why in rules:
                if (re.fullmatch(msg_re, message) and re.fullmatch(subj_re, triple[0])
                        and re.fullmatch(pred_re, triple[1]) and re.fullmatch(obj_re, triple[2])):
                    reason = why
                    break
        (accepted if reason else rejected).append((message, triple, reason))

    print(result.stdout.strip())
    for message, triple, reason in accepted:
        print(f"accepted ({reason}): {message} | {' | '.join(triple)}")
    for message, triple, _ in rejected:
        print(f"REJECTED: {message} | {' | '.join(triple)}")
    for path in ours_skipped:
        print(f"REJECTED: lv2_validate could not read {path}")

    if int(summary.group(1)) != len(findings):
        print(f"counted {len(findings)} findings but lv2_validate reports {summary.group(1)}")
        return 1

    if rejected or ours_skipped or own_problems:
        return 1

    print(f"{len(accepted)} findings, all from JUCE's TTL generator")
    return 0


if __name__ == "__main__":
    sys.exit(main())
