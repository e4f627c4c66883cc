#!/bin/sh
# cmake --install into a fresh folder puts both programs, the menu entry, its icon, the
# AppStream metainfo and the manual pages in place; with desktop-file-validate given, the
# installed entry must pass it without a word, and with appstreamcli given, the installed tree
# (the metainfo and the desktop entry it launches) must pass its validation.
# usage: install_test.sh BUILD_DIR [DESKTOP_FILE_VALIDATE] [APPSTREAMCLI]
set -eu
build=$1
validate=${2:-}
appstreamcli=${3:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=share/applications/io.github.kelvad.Kelvad.desktop
for file in bin/kelvad bin/kelvad-export bin/kelvad-inspect $entry share/icons/hicolor/scalable/apps/kelvad.svg \
    share/metainfo/io.github.kelvad.Kelvad.metainfo.xml share/man/man1/kelvad.1.gz \
    share/man/man1/kelvad-export.1.gz share/man/man1/kelvad-inspect.1.gz share/doc/kelvad/copyright; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
"$prefix/bin/kelvad-export" --help >/dev/null
"$prefix/bin/kelvad-inspect" --help >/dev/null
grep -q '^Name=ＫＥＬＶＡＤ$' "$prefix/$entry"
# A file manager's "Open with" hands the file over.
grep -q '^Exec=kelvad %f$' "$prefix/$entry"
if [ -n "$validate" ]; then
    said=$("$validate" "$prefix/$entry" 2>&1) || { echo "$said"; exit 1; }
    [ -z "$said" ] || { echo "$said"; exit 1; }
fi
if [ -n "$appstreamcli" ]; then
    "$appstreamcli" validate-tree --no-net "$prefix" || exit 1
fi
echo "installed and valid"
