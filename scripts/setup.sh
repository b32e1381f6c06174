#!/usr/bin/env bash
# Installs every Debian package the project needs. Non-interactive and idempotent.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-dev
  qt6-base-dev qt6-translations-l10n libgl-dev libjpeg62-turbo-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libspng-dev libimagequant-dev libisal-dev
  libwebp-dev libheif-dev libtiff-dev libgif-dev
  fonts-ipafont-gothic xvfb xauth xdg-utils xdotool
  imagemagick python3-pil libjpeg-turbo-progs icoutils pngcheck icnsutils python3-gi gir1.2-gdkpixbuf-2.0
  webp libheif-examples libtiff-tools
  appstream desktop-file-utils dpkg-dev gettext xclip time
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
