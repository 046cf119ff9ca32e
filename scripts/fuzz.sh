#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UBSan) and runs each in turn for a bounded time.
#
#   bash scripts/fuzz.sh                  every target, 60 seconds each
#   bash scripts/fuzz.sh 300 report ini   these targets, 300 seconds each
#
# ZDZ_FUZZ_BUILD_DIR chooses the build folder (default: build-fuzz/ in the
# repository). ZDZ_FUZZ_WORK is the scratch folder for what the runs find,
# new corpus entries and failing inputs (default: ${TMPDIR:-/tmp}/zadizariru-fuzz);
# it is kept, so a later run goes on from there. The seeds in fuzz/corpus/ are
# only read. Exits with 1 when a target crashed, hung, ran out of memory,
# leaked, broke one of its checks or drew a sanitizer report.
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ZDZ_PACKAGES=(clang libclang-rt-dev cmake ninja-build qt6-base-dev)

# Per input: seconds before it counts as a hang, and memory before it counts
# as running out.
ZDZ_FUZZ_TIMEOUT=10
ZDZ_FUZZ_RSS_MB=2048

ZDZ_FUZZ_TMP=""

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  local status=$?
  if [[ -n "$ZDZ_FUZZ_TMP" ]]; then
    rm -rf "$ZDZ_FUZZ_TMP"
  fi
  exit "$status"
}

build() {
  local build_dir="$1"
  local configure=(cmake -S "$ZDZ_REPO_DIR/fuzz" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++)
  if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    configure+=(-G Ninja)
    if command -v ccache >/dev/null; then
      configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
  fi
  zdz_say "configuring $build_dir"
  "${configure[@]}" >/dev/null || return 1
  zdz_say "building the fuzz targets"
  cmake --build "$build_dir" -j2
}

# The number after "name:" in libFuzzer's final statistics, or "?".
stat_of() {
  local value
  value="$(sed -n "s/^stat::$2: *\([0-9]*\).*/\1/p" "$1" | tail -n 1)"
  printf '%s' "${value:-?}"
}

count_files() {
  find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l
}

# Runs one target; prints its line of the summary and returns 1 on a finding.
run_target() {
  local build_dir="$1" work="$2" name="$3" max_len="$4" seconds="$5"
  local corpus="$work/$name/corpus"
  local findings
  findings="$work/$name/findings-$(date +%Y%m%d-%H%M%S)"
  local log="$work/$name/last-run.log"
  mkdir -p "$corpus" "$findings"

  local args=(-max_total_time="$seconds" -timeout="$ZDZ_FUZZ_TIMEOUT" -rss_limit_mb="$ZDZ_FUZZ_RSS_MB"
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/")
  if [[ -f "$ZDZ_REPO_DIR/fuzz/$name.dict" ]]; then
    args+=(-dict="$ZDZ_REPO_DIR/fuzz/$name.dict")
  fi
  local before
  before="$(count_files "$corpus")"
  zdz_say "fuzzing $name for $seconds s (log: $log)"
  local status=0
  local started=$SECONDS
  # New entries go to the first folder, the scratch one; the seeds are read only.
  "$build_dir/fuzz_$name" "${args[@]}" "$corpus" "$ZDZ_REPO_DIR/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  local elapsed=$((SECONDS - started))
  local after
  after="$(count_files "$corpus")"

  local found
  found="$(count_files "$findings")"
  local result="none"
  if [[ "$status" -ne 0 || "$found" -gt 0 ]]; then
    result="exit status $status, $found input(s) in $findings"
    # The report itself: the sanitizer's or the broken check's lines.
    grep -E -m 20 'ERROR|SUMMARY|runtime error|fuzz check failed|Test unit written' "$log" >&2 || true
  else
    rmdir "$findings"
  fi
  printf '%-8s %12s executions in %4d s, corpus %d (+%d new), findings: %s\n' \
    "$name" "$(stat_of "$log" number_of_executed_units)" "$elapsed" "$after" "$((after - before))" "$result"
  [[ "$result" == none ]]
}

main() {
  local seconds="${1:-60}"
  [[ "$seconds" =~ ^[1-9][0-9]*$ ]] || zdz_die "seconds must be a whole number above 0: $seconds"
  if [[ $# -gt 0 ]]; then
    shift
  fi
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP

  zdz_ensure_packages
  local build_dir="${ZDZ_FUZZ_BUILD_DIR:-$ZDZ_REPO_DIR/build-fuzz}"
  build "$build_dir" || zdz_die "build failed"

  local work="${ZDZ_FUZZ_WORK:-${TMPDIR:-/tmp}/zadizariru-fuzz}"
  mkdir -p "$work"
  # Targets that write files (the settings file is saved for every input)
  # write them to memory when it can be had.
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    ZDZ_FUZZ_TMP="$(mktemp -d /dev/shm/zadizariru-fuzz.XXXXXX)"
  else
    ZDZ_FUZZ_TMP="$(mktemp -d "$work/tmp.XXXXXX")"
  fi
  export TMPDIR="$ZDZ_FUZZ_TMP"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

  local wanted=("$@")
  local summary=() failed=0 name max_len line
  while read -r name max_len; do
    if [[ ${#wanted[@]} -gt 0 && " ${wanted[*]} " != *" $name "* ]]; then
      continue
    fi
    if line="$(run_target "$build_dir" "$work" "$name" "$max_len" "$seconds")"; then
      :
    else
      failed=1
    fi
    summary+=("$line")
    printf '%s\n' "$line"
  done <"$build_dir/fuzz_targets.txt"
  [[ ${#summary[@]} -gt 0 ]] || zdz_die "no such target: ${wanted[*]}"

  zdz_say "summary (scratch folder: $work)"
  printf '%s\n' "${summary[@]}"
  exit "$failed"
}

main "$@"
