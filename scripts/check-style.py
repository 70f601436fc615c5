#!/usr/bin/env python3
"""Checks the tree's formatting and the page's lint rules and writes the result as one JUnit suite.

Each checker is one test case; a failure carries the checker's own output, so the report says which
file and which rule. To fix formatting: `npx prettier --write .` in ui/, `clang-format -i` on the C++ files.
"""
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def cxx_sources() -> list[str]:
    listed = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp"], cwd=ROOT, capture_output=True, text=True, check=True)
    return listed.stdout.split()


CHECKS = {
    "page code is formatted": (["npx", "prettier", "--check", "--log-level", "warn", "."], ROOT / "ui"),
    "C++ code is formatted": (["clang-format", "--dry-run", "--Werror", *cxx_sources()], ROOT),
    "page code passes lint": (["npx", "eslint", "--max-warnings", "0", "."], ROOT / "ui"),
}


def main() -> int:
    report = Path(sys.argv[1])
    suite = ET.Element("testsuite", name="style", tests=str(len(CHECKS)))
    failed = 0
    for name, (command, cwd) in CHECKS.items():
        run = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
        case = ET.SubElement(suite, "testcase", classname="style", name=name)
        if run.returncode != 0:
            failed += 1
            output = (run.stdout + run.stderr).strip()
            ET.SubElement(case, "failure", message=f"{name}: {command[0]} {command[1]} exited with {run.returncode}").text = output
            print(f"style: {name}: FAILED\n{output}", file=sys.stderr)
    suite.set("failures", str(failed))
    ET.ElementTree(suite).write(report, encoding="utf-8", xml_declaration=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
