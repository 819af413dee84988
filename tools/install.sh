#!/bin/bash
# Installs what building, running and testing Orvi needs on Debian 12:
# the Debian packages (when one is missing) and the npm packages of the
# committed lock file (the local CouchDB-compatible server).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qtscript5-dev libqt5webkit5-dev
  qt5keychain-dev libqt5sql5-sqlite libcurl4-openssl-dev shared-mime-info qt5-style-plugins
  gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth openbox xdotool ca-certificates curl libjs-leaflet libcsv-dev
  libreoffice-writer-nogui poppler-utils python3-html5lib python3-vobject libxml2-utils
  libvmime-dev libgnutls28-dev dovecot-imapd dovecot-pop3d python3-aiosmtpd openssl zlib1g-dev
  clang-format
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

# One query for all of them: a machine that has everything is checked at once.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd "$root"
stamp="node_modules/.orvi-lock"
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  # No install scripts: the packages the server uses ship their native
  # parts prebuilt, and nothing may be downloaded at install time.
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
