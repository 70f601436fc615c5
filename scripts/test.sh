#!/usr/bin/env bash
# Builds everything and runs every test suite; ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
results=$root/build/test-results
suites=(style native ui-unit ui-browser)

if ! bash scripts/build.sh; then
  echo "build failed" >&2
  echo "0 passed, ${#suites[@]} failed"
  exit 1
fi
rm -rf "$results" && mkdir -p "$results"
source scripts/node-path.sh

# Formatting of the page's and the C++ code, and lint rules that catch real faults in the page's code
# (scripts/check-style.py; the report names file and rule).
python3 scripts/check-style.py "$results/style.xml"

# Native: every GoogleTest case of host and service, and the host's window tests.
ctest --test-dir build --output-on-failure --timeout 600 --output-junit "$results/native.xml"

# Page logic, then the page in a real browser against the real service.
(cd ui && npx vitest run --reporter=default --reporter=junit --outputFile.junit="$results/ui-unit.xml")
(cd ui && npx vitest run --config vitest.browser.config.ts --reporter=default --reporter=junit \
  --outputFile.junit="$results/ui-browser.xml")

python3 scripts/summarize-junit.py "$results" "${suites[@]}"
