#!/bin/sh
# cmake --install into a fresh folder puts both programs, the menu entry and its icon in place;
# with desktop-file-validate given, the installed entry must pass it without a word.
# usage: install_test.sh BUILD_DIR [DESKTOP_FILE_VALIDATE]
set -eu
build=$1
validate=${2:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kelvad bin/kelvad-export bin/kelvad-inspect share/applications/kelvad.desktop \
    share/icons/hicolor/scalable/apps/kelvad.svg; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
"$prefix/bin/kelvad-export" --help >/dev/null
"$prefix/bin/kelvad-inspect" --help >/dev/null
grep -q '^Name=ＫＥＬＶＡＤ$' "$prefix/share/applications/kelvad.desktop"
if [ -n "$validate" ]; then
    said=$("$validate" "$prefix/share/applications/kelvad.desktop" 2>&1) || { echo "$said"; exit 1; }
    [ -z "$said" ] || { echo "$said"; exit 1; }
fi
echo "installed and valid"
