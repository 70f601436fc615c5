#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, reached only through a Unix socket in its own
# temporary folder (no TCP port to collide with anything).
#   postgres_cluster.sh start DIR    create the cluster and start it; DIR/host names its socket folder
#   postgres_cluster.sh pause DIR    stop the server, keeping its data
#   postgres_cluster.sh resume DIR   start it again
#   postgres_cluster.sh remove DIR   stop it and delete everything
# The server refuses to run as root: as root it runs as the `postgres` user (or `nobody`).
set -euo pipefail

command=${1:?usage: postgres_cluster.sh start|pause|resume|remove DIR}
dir=${2:?usage: postgres_cluster.sh start|pause|resume|remove DIR}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || bin=$(dirname "$(command -v pg_ctl)")

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    local user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

server_user() {
  if [ "$(id -u)" -ne 0 ]; then id -un
  elif id postgres >/dev/null 2>&1; then echo postgres
  else echo nobody
  fi
}

home() { cat "$dir/host"; }

start_server() {
  local home=$1
  as_server "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $home -c fsync=off -c synchronous_commit=off -c max_connections=300" \
    start >/dev/null
}

case "$command" in
  start)
    mkdir -p "$dir"
    [ ! -f "$dir/host" ] || "$0" remove "$dir"  # left by a run that was interrupted
    # Short, so the socket path stays within the kernel's limit wherever the build folder is.
    home=$(mktemp -d /tmp/zembra-pg.XXXXXX)
    chown "$(server_user)" "$home"
    chmod 755 "$home"
    as_server "$bin/initdb" -D "$home/data" -U zembra --auth=trust --encoding=UTF8 --locale=C -N >/dev/null
    start_server "$home"
    echo "$home" > "$dir/host"
    ;;
  pause)
    as_server "$bin/pg_ctl" -D "$(home)/data" -m fast -w stop >/dev/null
    ;;
  resume)
    start_server "$(home)"
    ;;
  remove)
    if [ -f "$dir/host" ]; then
      home=$(home)
      as_server "$bin/pg_ctl" -D "$home/data" -m immediate -w stop >/dev/null 2>&1 || true
      rm -rf "$home"
      rm -f "$dir/host"
    fi
    ;;
  *)
    echo "postgres_cluster.sh: unknown command $command" >&2
    exit 2
    ;;
esac
