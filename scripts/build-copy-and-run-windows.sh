#!/usr/bin/env bash
# Cross-builds the copy-and-run helper for Windows with MinGW-w64 and runs its
# tests under Wine. test.sh runs it after the other tests; it needs about
# 1.4 GB of extra packages (installed here when missing).
#
#   bash scripts/build-copy-and-run-windows.sh
#
# ZDZ_WIN_BUILD_DIR chooses the build folder (default: build-windows/ in the
# repository); the Wine prefix lives inside it. Extra arguments go to the test
# program (e.g. --gtest_filter=CopyAndRunLogic.*).
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ZDZ_PACKAGES=(cmake ninja-build libgtest-dev g++-mingw-w64-x86-64 wine64)

find_wine() {
  if command -v wine64 >/dev/null; then
    command -v wine64
  elif [[ -x /usr/lib/wine/wine64 ]]; then
    # Without the "wine" package only the loader itself is installed.
    echo /usr/lib/wine/wine64
  else
    zdz_die "wine64 not found"
  fi
}

main() {
  local build_dir="${ZDZ_WIN_BUILD_DIR:-$ZDZ_REPO_DIR/build-windows}"
  local started=$SECONDS
  zdz_ensure_packages
  zdz_say "packages ready ($((SECONDS - started)) s)"

  started=$SECONDS
  # The POSIX thread model: GoogleTest needs std::mutex.
  local configure=(cmake -S "$ZDZ_REPO_DIR/tests/copy_and_run/windows" -B "$build_dir"
    -DCMAKE_SYSTEM_NAME=Windows
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
    -DCMAKE_BUILD_TYPE=Release)
  if [[ ! -f "$build_dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
  fi
  "${configure[@]}" >/dev/null || zdz_die "configure failed"
  cmake --build "$build_dir" -j2 || zdz_die "build failed"
  zdz_say "built $build_dir/bin/copy_and_run.exe ($((SECONDS - started)) s)"

  started=$SECONDS
  local wine
  wine="$(find_wine)"
  export WINEPREFIX="$build_dir/wineprefix"
  export WINEDEBUG=-all
  # No Mono or Gecko download prompts for a fresh prefix.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  local status=0
  # Bounded: a stuck Wine must not hold the whole test run.
  (cd "$build_dir" && timeout --kill-after=10 300 "$wine" bin/test_copy_and_run.exe "$@") || status=$?
  # Wine's server outlives the tests otherwise.
  "$(dirname "$wine")/wineserver64" -k 2>/dev/null || wineserver -k 2>/dev/null || true
  zdz_say "tests ran under Wine ($((SECONDS - started)) s, first run includes making the prefix)"
  return "$status"
}

main "$@"
