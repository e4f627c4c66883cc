# Sourced by run.sh and test.sh: installs the Debian packages that are missing, then
# configures and builds into build/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# qt6-tools-dev (CMake's Qt6LinguistTools) and qt6-l10n-tools (lupdate, lrelease) build the
# window's Japanese into the program.
# shellcheck disable=SC2086
EnsurePackages g++ cmake ninja-build qt6-base-dev qt6-tools-dev qt6-l10n-tools libgtest-dev \
    fonts-ipafont-gothic xvfb xauth desktop-file-utils appstream qt6-translations-l10n python3 \
    ${KELVAD_EXTRA_PACKAGES:-}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAD_WERROR=ON >/dev/null
cmake --build build
