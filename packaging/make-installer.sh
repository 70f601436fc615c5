#!/usr/bin/env bash
# Wraps an installed tree (cmake --install ... --prefix TREE) into the per-user
# self-extracting installer that runs setup.sh.
#   packaging/make-installer.sh TREE VERSION OUTPUT.run
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 TREE VERSION OUTPUT.run" >&2
  exit 2
fi
tree=$1 version=$2 output=$3
here=$(cd "$(dirname "$0")" && pwd)
payload=$(mktemp -d)
trap 'rm -rf "$payload"' EXIT
cp -R "$tree/bin" "$tree/share" "$payload/"
cp "$here/setup.sh" "$payload/setup.sh"
printf '%s\n' "$version" > "$payload/VERSION"
makeself --quiet --nox11 --noprogress "$payload" "$output" "Zembra $version" ./setup.sh
