#!/usr/bin/env python3
"""Adds up the JUnit reports of every suite and prints the one summary line.

A suite that was expected but left no report (it crashed or did not build)
counts as one failure, so a broken suite can never look green.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def count(report: Path) -> tuple[int, int]:
    passed = failed = 0
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.find("skipped") is not None:
            continue
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
        else:
            passed += 1
    return passed, failed


def main() -> int:
    results = Path(sys.argv[1])
    expected = sys.argv[2:]
    passed = failed = 0
    for name in expected:
        report = results / f"{name}.xml"
        if not report.is_file():
            print(f"suite {name}: no report", file=sys.stderr)
            failed += 1
            continue
        try:
            p, f = count(report)
        except ET.ParseError as error:
            print(f"suite {name}: unreadable report: {error}", file=sys.stderr)
            failed += 1
            continue
        print(f"suite {name}: {p} passed, {f} failed", file=sys.stderr)
        passed += p
        failed += f
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
