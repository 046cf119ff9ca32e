#!/usr/bin/env bash
# Builds the project and runs all tests against a private MariaDB server.
#
#   bash scripts/test.sh                 everything
#   bash scripts/test.sh -R logger       extra arguments go to ctest (and skip
#                                        the package and the Windows helper's tests)
#
# ZDZ_SANITIZE=address (or 1) runs the tests in an ASan + LeakSanitizer + UBSan
# build, ZDZ_SANITIZE=thread in a ThreadSanitizer build (tests/sanitizers/).
# ZDZ_BUILD_DIR chooses the build folder (default: build/, build-asan/ or
# build-tsan/ in the repository).
# The server lives in a temporary folder and is stopped and removed on exit,
# whatever the outcome. Tests find it through the ZDZ_DB_* variables; a test
# that needs an outage runs "bash $ZDZ_DB_CTL stop" and "bash $ZDZ_DB_CTL start".
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=scripts/mariadb.sh
source "$ZDZ_REPO_DIR/scripts/mariadb.sh"

ZDZ_TEST_TMP=""
ZDZ_CTEST_PID=""

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  local status=$?
  # Interrupted while the tests run: end them before their server goes.
  if [[ -n "$ZDZ_CTEST_PID" ]] && kill -0 "$ZDZ_CTEST_PID" 2>/dev/null; then
    kill -TERM -- "-$ZDZ_CTEST_PID" 2>/dev/null || true
    wait "$ZDZ_CTEST_PID" 2>/dev/null || true
  fi
  if [[ -n "$ZDZ_TEST_TMP" && -d "$ZDZ_TEST_TMP" ]]; then
    if [[ -n "${ZDZ_DB_PIDFILE:-}" ]]; then
      zdz_db_stop || true
    fi
    rm -rf "$ZDZ_TEST_TMP"
  fi
  exit "$status"
}

start_test_server() {
  ZDZ_TEST_TMP="$(mktemp -d "${TMPDIR:-/tmp}/zadizariru-test.XXXXXX")"
  export ZDZ_DB_HOST=127.0.0.1
  export ZDZ_DB_CTL="$ZDZ_REPO_DIR/scripts/mariadb.sh"
  zdz_db_start_throwaway "$ZDZ_TEST_TMP"
}

# In the background so that a signal to this script is handled at once, not
# only after the last test; in a group of its own so that the running test
# ends with it.
run_ctest() {
  local build_dir="$1" status=0
  shift
  setsid -w ctest --test-dir "$build_dir" --output-on-failure --no-tests=error "$@" &
  ZDZ_CTEST_PID=$!
  wait "$ZDZ_CTEST_PID" || status=$?
  ZDZ_CTEST_PID=""
  return "$status"
}

main() {
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP

  zdz_ensure_packages

  local build_dir
  build_dir="$(zdz_build_dir)"
  zdz_build "$build_dir" || zdz_die "build failed"

  start_test_server
  export QT_QPA_PLATFORM=offscreen

  zdz_say "running tests (database on 127.0.0.1:$ZDZ_DB_PORT)"
  local status=0
  run_ctest "$build_dir" "$@" || status=$?
  # The Debian package: a Release build of its own, unpacked and started by
  # test_package (ZDZ_SKIP_PACKAGE=1 leaves it out).
  if [[ $# -eq 0 && "${ZDZ_SKIP_PACKAGE:-}" != 1 ]]; then
    local started=$SECONDS deb
    if deb="$(bash "$ZDZ_REPO_DIR/scripts/package.sh")"; then
      zdz_say "package built ($((SECONDS - started)) s): $deb"
      ZDZ_PACKAGE_DEB="$deb" run_ctest "$build_dir" -R '^test_package$' || status=1
    else
      status=1
    fi
  fi
  # The copy-and-run helper as a Windows program, under Wine (about two and
  # a half minutes and 1.6 GB on a fresh machine; ZDZ_SKIP_WINDOWS_HELPER=1
  # leaves it out).
  if [[ $# -eq 0 && "${ZDZ_SKIP_WINDOWS_HELPER:-}" != 1 ]]; then
    zdz_say "copy_and_run for Windows, under Wine"
    bash "$ZDZ_REPO_DIR/scripts/build-copy-and-run-windows.sh" || status=1
  fi
  exit "$status"
}

main "$@"
