#!/usr/bin/env bash
# Installs what building, running and testing Zembra needs on Debian. Idempotent:
# packages already present are skipped, so a second run costs a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake ninja-build pkg-config git python3 ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libbrotli-dev libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev
  libboost-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils desktop-file-utils dbus dbus-x11 gnome-keyring libsecret-tools
  webkit2gtk-driver chromium imagemagick
  python3-fonttools python3-brotli
)

# Node.js 20 with its bundled npm; a machine without it gets Debian's.
command -v npm >/dev/null 2>&1 || debian_packages+=(nodejs npm)

missing=()
for package in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.zembra-lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s ui/package-lock.json "$stamp"; then
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
fi
