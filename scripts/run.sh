#!/usr/bin/env bash
# Builds everything that is out of date and starts Zembra.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/host/zembra "$@"
