#!/usr/bin/env bash
# Builds the Debian package build-deb/kelvad_VERSION-1_ARCH.deb: the programs built with
# Debian's build flags, installed under /usr, their dependencies from dpkg-shlibdeps.
# Install it with `sudo apt install ./build-deb/kelvad_*.deb` (no network needed beyond the
# Qt packages it depends on).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
EnsurePackages g++ cmake ninja-build qt6-base-dev qt6-tools-dev qt6-l10n-tools libgtest-dev \
    python3 dpkg-dev

# dpkg-buildflags: every hardening (PIE, RELRO and BIND_NOW, stack protector, fortified
# functions), as Debian's own packages are built. Without -Werror: glibc's fortified headers
# warn where the checked build does not (an unused result, a false overlap in std::string).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DKELVAD_WERROR=OFF -DKELVAD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags -Wno-unused-result -Wno-restrict" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-deb --target kelvad_installed
rm -f build-deb/kelvad_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
echo "Built $(ls "$(pwd)"/build-deb/kelvad_*.deb)"
