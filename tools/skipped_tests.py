#!/usr/bin/env python3
"""Lists the tests that skipped in the passes of `make test`, and why.

    skipped_tests.py PASS=JUNIT_FILE...

Each JUNIT_FILE is what `ctest --output-junit` wrote for the pass named PASS ("tests",
"ThreadSanitizer tests"...), with the whole output of passed tests in it. A test skips in one
of two ways:
  - a GoogleTest case calls GTEST_SKIP: the executable passes, and its output has the reason
    after "<file>:<line>: Skipped" and then "[  SKIPPED ] Suite.Case (N ms)";
  - a script exits 77 (the test's SKIP_RETURN_CODE): CTest marks it not run, and the
    script's last line "skipped: WHY" or "skipped (CASE): WHY" says why.

A reason that starts with "machine lacks: " names what this machine lacks (a FUSE device,
fanotify's permission events, an AltGr key...): the skip is listed. Any other reason is one
the project controls (a helper its pass did not build, a package tools/install-deps.sh
installs, a server its fixtures start): under CI=true such a skip fails the run (status 1).
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

MACHINE_LACKS = "machine lacks: "
NO_REASON = "no reason given"

GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)$")
GTEST_SKIP_AT = re.compile(r"^\S+:\d+: Skipped$")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+?)(?:, where .*)? \(\d+ ms\)$")
SCRIPT_SKIPPED = re.compile(r"^skipped(?: \([^)]*\))?: (.+)$")


def machine_lacks(reason):
    """Whether the reason names what the machine lacks, rather than one the project controls."""
    return reason.startswith(MACHINE_LACKS)


def gtest_skips(output):
    """The (case, reason) of each GoogleTest case that skipped, from an executable's output:
    the reason is the message between "<file>:<line>: Skipped" and the blank line after it
    (or the trace of SCOPED_TRACE that GoogleTest adds to it)."""
    skips = []
    reason, reading = None, False
    for line in output.splitlines():
        line = line.strip()
        if GTEST_RUN.match(line):
            reason, reading = None, False
        elif GTEST_SKIP_AT.match(line):
            reason, reading = [], True
        elif skipped := GTEST_SKIPPED.match(line):
            skips.append((skipped.group(1), " ".join(reason or []) or NO_REASON))
            reason, reading = None, False
        elif reading and line and line != "Google Test trace:":
            reason.append(line)
        else:
            reading = False
    return skips


def script_skip_reason(output):
    """Why a script that exited with its skip code skipped: its last "skipped...: WHY" line."""
    reasons = [m.group(1).strip() for line in output.splitlines() if (m := SCRIPT_SKIPPED.match(line.strip()))]
    return reasons[-1] if reasons else NO_REASON


def skips_of_junit(text):
    """The (test, reason) of each skip in a JUnit report of CTest: "<test>" for a test that
    CTest skipped, "<test> <Suite.Case>" for a GoogleTest case that skipped in a test."""
    skips = []
    for case in ElementTree.fromstring(text).iter("testcase"):
        name = case.get("name", "?")
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None:
            skips.append((name, script_skip_reason(output)))
        elif case.get("status") == "run" and case.find("failure") is None:
            skips.extend((f"{name} {gtest_case}", reason) for gtest_case, reason in gtest_skips(output))
    return skips


def main(argv):
    if not argv or any("=" not in argument for argument in argv):
        sys.exit(__doc__.split("\n\n")[1])
    listed = []
    for argument in argv:
        name, path = argument.split("=", 1)
        try:
            with open(path, encoding="utf-8", errors="replace") as report:
                text = report.read()
        except OSError as error:
            sys.exit(f"skipped_tests.py: no report of {name}: {error}")
        listed.extend((name, test, reason) for test, reason in skips_of_junit(text))
    controlled = [skip for skip in listed if not machine_lacks(skip[2])]
    if not listed:
        print("== No test skipped")
        return 0
    print(f"== {len(listed)} skipped, {len(controlled)} of them for a reason the project controls:")
    for name, test, reason in listed:
        print(f"skipped in {name}: {test}: {reason}")
    if not controlled:
        return 0
    if os.environ.get("CI", "").lower() in ("true", "1", "yes"):
        print(f"CI=true: {len(controlled)} tests skipped for a reason the project controls, which fails the run",
              file=sys.stderr)
        return 1
    print("(Under CI=true a skip for a reason the project controls fails the run.)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
