#!/usr/bin/env bash
# Builds the page, then the service and the host that packs the page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
source scripts/node-path.sh
(cd ui && npm run build && touch dist/.zembra-built)
cmake -S . -B build -G Ninja
cmake --build build
