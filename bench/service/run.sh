#!/usr/bin/env bash
# Builds and runs the service benchmark: push+pull throughput and latency, notice fan-out.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target zembra-service-bench
exec build/bench/service/zembra-service-bench "$@"
