#!/usr/bin/env bash
# Builds the Debian package of the client and prints its path (the only line
# on standard output; everything else goes to standard error).
#
#   bash scripts/package.sh
#
# A Release build of its own (ZDZ_PACKAGE_BUILD_DIR, default build-package/ in
# the repository) configured with -DZDZ_PACKAGED=ON: the packaged client never
# replaces itself. packaging/CMakeLists.txt says what the package holds.
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The build's own packages, dpkg-shlibdeps and file for CPack, and the desktop
# entry's validator.
ZDZ_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6sql6-mysql libsodium-dev git
  dpkg-dev file desktop-file-utils)

main() {
  local build_dir="${ZDZ_PACKAGE_BUILD_DIR:-$ZDZ_REPO_DIR/build-package}"
  zdz_ensure_packages

  desktop-file-validate "$ZDZ_REPO_DIR/packaging/zadizariru.desktop" >&2 \
    || zdz_die "packaging/zadizariru.desktop is not a valid desktop entry"

  local args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DZDZ_PACKAGED=ON
    -DZDZ_BUILD_TESTS=OFF -DZDZ_BUILD_BENCH=OFF)
  if command -v ccache >/dev/null; then
    args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Paths relative to the checkout, so a clone elsewhere hits the cache too.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ZDZ_REPO_DIR}"
  fi
  # Configured every time: the build stamp, and so the package version, is
  # taken when the project is configured.
  zdz_configure "$build_dir" "${args[@]}" >&2 || zdz_die "configure failed"
  zdz_say "building"
  cmake --build "$build_dir" -j2 >&2 || zdz_die "build failed"

  local out="$build_dir/deb"
  rm -rf "$out"
  zdz_say "packing"
  (cd "$build_dir" && cpack -G DEB -B "$out") >&2 || zdz_die "cpack failed"
  local debs=("$out"/zadizariru_*.deb)
  [[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || zdz_die "no package in $out"
  printf '%s\n' "${debs[0]}"
}

main "$@"
