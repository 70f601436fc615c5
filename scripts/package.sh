#!/usr/bin/env bash
# Builds the release packages into dist/: Zembra_Setup_x64.run (per user, self-updating)
# and zembra_VERSION_amd64.deb (system-wide).
#   ZEMBRA_UPDATE_PUBLIC_KEY=...  the key whose signatures the program accepts for updates
#                                 (zembra-release keygen); kept from the last build when unset
#   ZEMBRA_BUILD_DIR=...          build folder (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEMBRA_BUILD_DIR:-build}
version=$(tr -d '[:space:]' < VERSION)

bash scripts/deps.sh
bash scripts/page-build.sh
configure=(cmake -S . -B "$build" -G Ninja)
[ -n "${ZEMBRA_UPDATE_PUBLIC_KEY:-}" ] && configure+=("-DZEMBRA_UPDATE_PUBLIC_KEY=$ZEMBRA_UPDATE_PUBLIC_KEY")
"${configure[@]}"
grep -q '^ZEMBRA_UPDATE_PUBLIC_KEY:STRING=.' "$build/CMakeCache.txt" ||
  echo "warning: no ZEMBRA_UPDATE_PUBLIC_KEY: this build will refuse every update" >&2
cmake --build "$build" --target zembra zembra-service

mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/tree" --strip >/dev/null
packaging/make-installer.sh "$stage/tree" "$version" dist/Zembra_Setup_x64.run

cpack --config "$build/CPackConfig.cmake" -B "$PWD/dist" >/dev/null
rm -rf dist/_CPack_Packages
ls -l dist/Zembra_Setup_x64.run dist/zembra_"$version"_*.deb
