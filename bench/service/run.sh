#!/usr/bin/env bash
# Builds and runs the service benchmark: push+pull throughput and latency, notice fan-out.
#   bench/service/run.sh [SECONDS]              one instance on SQLite, then the attacks
#   bench/service/run.sh SECONDS --instances    one instance on SQLite against two on PostgreSQL
# ZEMBRA_BUILD_DIR picks the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${ZEMBRA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target zembra-service-bench
bench="$build/bench/service/zembra-service-bench"
[ "${2:-}" = --instances ] || exec "$bench" "$@"

# A throwaway cluster as the tests make it, restarted durable (the tests' cluster skips fsync),
# so that it is weighed fairly against SQLite's synchronous=FULL.
cluster_script=service/tests/support/postgres_cluster.sh
cluster=$(mktemp -d)
trap 'bash "$cluster_script" remove "$cluster"; rm -rf "$cluster"' EXIT
bash "$cluster_script" start "$cluster"
bash "$cluster_script" pause "$cluster"
home=$(cat "$cluster/host")
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
server=(env)
if [ "$(id -u)" -eq 0 ]; then
  user=postgres
  id "$user" >/dev/null 2>&1 || user=nobody
  server=(runuser -u "$user" --)
fi
"${server[@]}" "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 \
  -o "-c listen_addresses='' -k $home -c max_connections=300" start >/dev/null
"$bench" "$1" --instances "$home"
