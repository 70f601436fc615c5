#!/bin/sh
# Installs Zembra for the current user from the unpacked installer, replacing an older
# version, and starts it. Run by Zembra_Setup_x64.run with no arguments; set
# ZEMBRA_INSTALL_NO_START=1 to install without starting.
set -eu

payload=$(cd "$(dirname "$0")" && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
target=$HOME/.local/opt/zembra
launcher=$HOME/.local/bin/zembra

missing=$(LC_ALL=C ldd "$payload/bin/zembra" 2>/dev/null | awk '/not found/ { print $1 }')
if [ -n "$missing" ]; then
  echo "Zembra needs these libraries, which this system lacks:" >&2
  echo "$missing" >&2
  echo "On Debian or Ubuntu: sudo apt install libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libsodium23 libcurl4 libsqlite3-0 libbrotli1" >&2
  exit 1
fi

# An update is started by the running version, which closes its window just after:
# wait until it has let go of its data folder, so the new one does not find it running.
lock="$data_home/com.zembra.app/instance.lock"
if [ -e "$lock" ] && command -v flock >/dev/null 2>&1; then
  flock -w 30 "$lock" true || echo "Zembra is still running; installing anyway" >&2
fi

# The new version goes in beside the old one and replaces it in one rename.
mkdir -p "$HOME/.local/opt" "$HOME/.local/bin"
rm -rf "$target.new" "$target.old"
mkdir "$target.new"
cp -R "$payload/bin" "$payload/share" "$target.new/"
[ -d "$target" ] && mv "$target" "$target.old"
mv "$target.new" "$target"
rm -rf "$target.old"

ln -sfn "$target/bin/zembra" "$launcher"
install -D -m 644 "$target/share/icons/hicolor/256x256/apps/com.zembra.app.png" \
  "$data_home/icons/hicolor/256x256/apps/com.zembra.app.png"
# The menu entry names the launcher by its full path: ~/.local/bin is not always on PATH.
sed "s|^Exec=.*|Exec=\"$launcher\"|" "$target/share/applications/com.zembra.app.desktop" > "$payload/entry.desktop"
install -D -m 644 "$payload/entry.desktop" "$data_home/applications/com.zembra.app.desktop"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data_home/applications" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data_home/icons/hicolor" || true

echo "Zembra $(cat "$payload/VERSION") is installed in $target"
if [ "${ZEMBRA_INSTALL_NO_START:-}" != 1 ]; then
  setsid "$launcher" </dev/null >/dev/null 2>&1 &
fi
