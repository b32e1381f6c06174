#!/usr/bin/env bash
# Installs the build into a temporary root as the package does (prefix /usr) and checks the
# tree a desktop expects: the programs run, the desktop entry and the metainfo validate, the
# theme has the icon at every size.
# Arguments: BUILD_DIR APP_ID "SIZES"
set -euo pipefail
build=$1 id=$2 sizes=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "installed_tree: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

for exe in zintaro zintaro-cli; do
  [ -x "$usr/bin/$exe" ] || fail "bin/$exe missing or not executable"
  "$usr/bin/$exe" --help | grep -q "usage: $exe" || fail "$exe --help gives no usage"
done

entry=$usr/share/applications/$id.desktop
[ -f "$entry" ] || fail "desktop entry $id.desktop missing"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'Exec=zintaro %f' "$entry" || fail "desktop entry does not start zintaro with a file"
grep -qx 'Icon=zintaro' "$entry" || fail "desktop entry names another icon"
for type in image/png image/jpeg image/bmp image/heic image/heif image/avif image/webp image/tiff image/gif; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "desktop entry does not open $type"
done

metainfo=$usr/share/metainfo/$id.metainfo.xml
[ -f "$metainfo" ] || fail "metainfo $id.metainfo.xml missing"
appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null || fail "metainfo does not validate"
# The metainfo, the desktop entry and the icons together, as a software centre reads them.
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "installed tree does not validate"

for size in $sizes; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/zintaro.png
  [ -f "$png" ] || fail "icon ${size}x${size} missing"
  # Width and height from the PNG header.
  dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))" ] ||
    fail "icon ${size}x${size} is $dims"
done

# The installed window program carries its version block and icon.
# (The headers are read whole first: grep -q stopping early would make objdump fail on a
# closed pipe, which pipefail reports as a missing section.)
headers=$(objdump -h "$usr/bin/zintaro")
for section in .zintaro.version .zintaro.icon; do
  grep -q " $section " <<<"$headers" || fail "zintaro lacks $section"
done
echo "installed tree ok: $(cd "$root" && find . -type f | wc -l) files"
