#!/bin/sh
# Installs the build into a fresh temporary prefix and checks the desktop files there with the desktop's
# own validators.
# Usage: check_install.sh CMAKE BUILD_DIR DESKTOP_ID DESKTOP_FILE_VALIDATE APPSTREAMCLI UPDATE_MIME_DATABASE
set -eu
cmake=$1 build=$2 id=$3 validate_desktop=$4 appstreamcli=$5 update_mime=$6

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/pelmora "share/applications/$id.desktop" "share/icons/hicolor/scalable/apps/$id.svg" \
    "share/metainfo/$id.metainfo.xml" lib/systemd/user/pelmora-publish-due.service \
    lib/systemd/user/pelmora-publish-due.timer "share/mime/packages/$id.xml"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/pelmora" ] || fail "bin/pelmora is not executable"
# The host looks for the App library here, relative to itself.
library=$(find "$prefix" -name libpelmora_app.so -path '*/pelmora/libpelmora_app.so')
[ -n "$library" ] || fail "libpelmora_app.so is not installed under a pelmora folder"
[ -f "$prefix/bin/libpelmora_app.so" ] && fail "the App library is installed beside the binary"
# The video compositor's module, which the host loads from beside the App library; the host itself needs none
# of FFmpeg's libraries.
[ -f "$(dirname "$library")/libpelmora_video.so" ] || fail "libpelmora_video.so is not installed beside the App library"
if command -v readelf >/dev/null && readelf -d "$prefix/bin/pelmora" | grep -q 'NEEDED.*libav'; then
  fail "bin/pelmora links FFmpeg's libraries"
fi

"$validate_desktop" "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
"$appstreamcli" validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli validate"

desktop="$prefix/share/applications/$id.desktop"
grep -qx 'MimeType=x-scheme-handler/pelmora;application/x-pelmora-sync;' "$desktop" ||
  fail "the desktop file takes no pelmora:// addresses or sync files"
# The sync file's type, as the desktop's MIME database reads it: a file named like the sync file is one.
rm -rf "$prefix/share/mime/globs2"
"$update_mime" "$prefix/share/mime" || fail "update-mime-database"
grep -q '^[0-9]*:application/x-pelmora-sync:\*\.pelmorasync$' "$prefix/share/mime/globs2" ||
  fail "the MIME database knows no sync file type"
grep -qx 'Exec=pelmora %u' "$desktop" || fail "the desktop file does not hand the address to pelmora"
grep -qx "Icon=$id" "$desktop" || fail "the desktop file names another icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream component launches another desktop file"
# The periodic task's unit names the installed binary, whatever prefix it went to.
grep -qx "ExecStart=\"$prefix/bin/pelmora\" --publish-due" "$prefix/lib/systemd/user/pelmora-publish-due.service" ||
  fail "the service does not start the installed binary"
# The icon is a picture, not a placeholder.
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the icon is no SVG"
echo "installed and valid: $id"
