#!/usr/bin/env bash
# Builds what is out of date for the app (not its tests), puts Zembra in the user's
# application menu, and starts it. With nothing changed it only checks and starts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

bash scripts/page-build.sh

# Ninja reruns CMake itself when a CMakeLists changes; the page is repacked only when it changed.
build=${ZEMBRA_BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target zembra

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
install -D -m 644 "$build/host/desktop/com.zembra.app.desktop" "$data_home/applications/com.zembra.app.desktop"
install -D -m 644 ui/public/icon.png "$data_home/icons/hicolor/256x256/apps/com.zembra.app.png"

exec "./$build/host/zembra" "$@"
