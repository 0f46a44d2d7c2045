#!/usr/bin/env python3
"""The list of skipped tests at the end of `make test`: each skip is found in CTest's JUnit
report with its reason, GoogleTest's and the scripts' alike, and under CI=true a skip for a
reason the project controls fails while one for what the machine lacks is only listed."""

import os
import subprocess
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "tools", "skipped_tests.py")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
# The script's bytecode would land in tools/__pycache__, in the checkout.
sys.dont_write_bytecode = True
import skipped_tests  # noqa: E402

# A GoogleTest executable's output as CTest keeps it: a case that passes, one that skips with
# a message of two lines and the program's own log line after it, one that skips without a
# message, one whose message has a trace, one with a parameter, and the summary, which names
# the skipped cases again.
GTEST_OUTPUT = """\
[==========] Running 5 tests from 1 test suite.
[ RUN      ] Window.Passes
[       OK ] Window.Passes (3 ms)
[ RUN      ] Window.AltGr
/src/tests/WindowTest.cc:378: Skipped
machine lacks: an AltGr key
on the X server's keyboard

halcyra: a log line of the window's
[  SKIPPED ] Window.AltGr (12 ms)
[ RUN      ] Window.Bare
/src/tests/WindowTest.cc:400: Skipped

[  SKIPPED ] Window.Bare (0 ms)
[ RUN      ] Window.Traced
/src/tests/WindowTest.cc:519: Skipped
machine lacks: a file system apart from the working folder's
Google Test trace:
/src/tests/WindowTest.cc:512: recorded on another file system

[  SKIPPED ] Window.Traced (3 ms)
[ RUN      ] Sizes/Window.Param/1
/src/tests/WindowTest.cc:410: Skipped
the helper is not built

[  SKIPPED ] Sizes/Window.Param/1, where GetParam() = 4 (0 ms)
[==========] 5 tests from 1 test suite ran. (18 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 4 tests, listed below:
[  SKIPPED ] Window.AltGr
[  SKIPPED ] Window.Bare
[  SKIPPED ] Window.Traced
[  SKIPPED ] Sizes/Window.Param/1
"""


def testcase(name, output, status="run", extra=""):
    """A <testcase> as CTest writes it in its JUnit report."""
    return (f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">{extra}'
            f"<system-out>{escape(output)}</system-out></testcase>")


def junit(*cases):
    return f'<?xml version="1.0" encoding="UTF-8"?><testsuite name="(empty)">{"".join(cases)}</testsuite>'


SKIPPED_BY_CODE = '<skipped message="SKIP_RETURN_CODE=77"/>'


class Reports(unittest.TestCase):
    def test_skips_found_in_a_report(self):
        cases = [
            ("a GoogleTest executable's skipped cases, with their messages",
             testcase("KyrGraphicsWindowTest", GTEST_OUTPUT),
             [("KyrGraphicsWindowTest Window.AltGr", "machine lacks: an AltGr key on the X server's keyboard"),
              ("KyrGraphicsWindowTest Window.Bare", skipped_tests.NO_REASON),
              ("KyrGraphicsWindowTest Window.Traced", "machine lacks: a file system apart from the working folder's"),
              ("KyrGraphicsWindowTest Sizes/Window.Param/1", "the helper is not built")]),
            ("a script's skip (77), its last reason line",
             testcase("e2e_listing_stalled", "starting\nskipped (listing_stalled): machine lacks: a FUSE device (/x)\n",
                      "notrun", SKIPPED_BY_CODE),
             [("e2e_listing_stalled", "machine lacks: a FUSE device (/x)")]),
            ("a script's skip without a case name",
             testcase("E2eStallingShareTest", "skipped: the stalling file system is not built (/b/halcyra_stallfs)\n",
                      "notrun", SKIPPED_BY_CODE),
             [("E2eStallingShareTest", "the stalling file system is not built (/b/halcyra_stallfs)")]),
            ("a script's skip that says nothing",
             testcase("e2e_silent", "", "notrun", SKIPPED_BY_CODE), [("e2e_silent", skipped_tests.NO_REASON)]),
            ("a test that passes without a skip", testcase("KyrTextTest", "[ RUN      ] A.B\n[       OK ] A.B (0 ms)\n"), []),
            ("a test that failed: its failure, not its skips, speaks for it",
             testcase("KyrFailingTest", GTEST_OUTPUT, "fail", '<failure message="Failed"/>'), []),
        ]
        for what, case, skips in cases:
            with self.subTest(what):
                self.assertEqual(skipped_tests.skips_of_junit(junit(case)), skips)

    def test_a_reason_says_whether_the_machine_lacks_something(self):
        cases = [
            ("machine lacks: a FUSE device (/dev/fuse)", True),
            ("machine lacks: fanotify's permission events", True),
            ("no fusermount3 (Debian package fuse3)", False),
            ("the stalling file system is not built (build-asan/tests/e2e/halcyra_stallfs)", False),
            ("the machine lacks: nothing, says a reason that only mentions it", False),
            (skipped_tests.NO_REASON, False),
        ]
        for reason, lacks in cases:
            with self.subTest(reason):
                self.assertEqual(skipped_tests.machine_lacks(reason), lacks)


class Run(unittest.TestCase):
    """The script as `make test` runs it, on reports of two passes."""

    def run_script(self, reports, ci):
        with tempfile.TemporaryDirectory() as folder:
            arguments = []
            for name, text in reports.items():
                path = os.path.join(folder, f"{len(arguments)}.xml")
                with open(path, "w", encoding="utf-8") as report:
                    report.write(text)
                arguments.append(f"{name}={path}")
            environment = {k: v for k, v in os.environ.items() if k != "CI"}
            if ci is not None:
                environment["CI"] = ci
            return subprocess.run([sys.executable, "-B", SCRIPT] + arguments, env=environment,
                                  capture_output=True, text=True)

    def test_the_list_and_the_status(self):
        lacking = junit(testcase("e2e_listing_stalled", "skipped (listing_stalled): machine lacks: a FUSE device (/x)\n",
                                 "notrun", SKIPPED_BY_CODE))
        controlled = junit(testcase("E2eStallingShareTest", "skipped: the stalling file system is not built (/b/s)\n",
                                    "notrun", SKIPPED_BY_CODE))
        clean = junit(testcase("KyrTextTest", "[ RUN      ] A.B\n[       OK ] A.B (0 ms)\n"))
        cases = [
            # what, reports, CI, status, lines expected in the output
            ("nothing skipped", {"tests": clean, "end-to-end tests": clean}, "true", 0, ["== No test skipped"]),
            ("the machine lacks FUSE, under CI", {"tests": clean, "end-to-end tests": lacking}, "true", 0,
             ["skipped in end-to-end tests: e2e_listing_stalled: machine lacks: a FUSE device (/x)"]),
            ("a helper not built, under CI", {"AddressSanitizer tests": controlled, "tests": lacking}, "true", 1,
             ["== 2 skipped, 1 of them for a reason the project controls:",
              "skipped in AddressSanitizer tests: E2eStallingShareTest: the stalling file system is not built (/b/s)",
              "skipped in tests: e2e_listing_stalled: machine lacks: a FUSE device (/x)"]),
            ("a helper not built, outside CI", {"tests": controlled}, None, 0,
             ["skipped in tests: E2eStallingShareTest: the stalling file system is not built (/b/s)"]),
            ("a helper not built, CI=false", {"tests": controlled}, "false", 0, []),
        ]
        for what, reports, ci, status, lines in cases:
            with self.subTest(what):
                result = self.run_script(reports, ci)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                for line in lines:
                    self.assertIn(line, result.stdout.splitlines())

    def test_a_missing_report_fails(self):
        result = subprocess.run([sys.executable, "-B", SCRIPT, "tests=/nonexistent/junit-tests.xml"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no report of tests", result.stderr)


if __name__ == "__main__":
    unittest.main()
