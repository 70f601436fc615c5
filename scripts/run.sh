#!/usr/bin/env bash
# Builds everything that is out of date, puts Zembra in the user's application menu, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
install -D -m 644 build/host/desktop/com.zembra.app.desktop "$data_home/applications/com.zembra.app.desktop"
install -D -m 644 ui/public/icon.png "$data_home/icons/hicolor/256x256/apps/com.zembra.app.png"

exec ./build/host/zembra "$@"
