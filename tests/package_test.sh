#!/bin/sh
# The Debian package of this build: cpack makes it, dpkg -x unpacks it into a scratch root,
# and every program in it answers --version and --help from there, with nothing but the
# system's libraries. The package holds its manual pages, copyright and changelog, depends on
# Qt through dpkg-shlibdeps, and, with lintian given, passes it without an error or a warning.
# usage: package_test.sh BUILD_DIR VERSION [LINTIAN]
set -eu
build=$1
version=$2
lintian=${3:-}
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-dev is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" -G DEB >/dev/null
deb=$(ls "$scratch"/out/kelvad_"$version"-*_*.deb) || fail "no kelvad_$version package"
[ "$(dpkg-deb -f "$deb" Package)" = kelvad ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no Qt in Depends (shlibdeps)"

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/share/doc/kelvad/copyright usr/share/doc/kelvad/changelog.Debian.gz \
    usr/share/applications/io.github.kelvad.Kelvad.desktop \
    usr/share/metainfo/io.github.kelvad.Kelvad.metainfo.xml; do
    [ -f "$root/$file" ] || fail "not in the package: $file"
done
programs=$(ls "$root/usr/bin")
[ -n "$programs" ] || fail "no program in usr/bin"
for program in $programs; do
    gzip -t "$root/usr/share/man/man1/$program.1.gz" || fail "no manual page for $program"
    said=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" \
        --version) || fail "$program --version"
    [ "$said" = "$program $version" ] || fail "$program --version said: $said"
    env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --help |
        grep -q "^usage: $program" || fail "$program --help"
done

if [ -n "$lintian" ]; then
    # A first upload to Debian would close its packaging bug; this package is not uploaded.
    "$lintian" --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" \
        2>/dev/null || fail "lintian"
fi
echo "packaged: $(echo $programs)"
