# shellcheck shell=bash
# Shared helpers of the project's scripts: messages, package check, build.
# Sourced, not run.

# The repository root, whatever the caller's working folder.
ZDZ_REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages the build, the tests and the local demo need.
ZDZ_PACKAGES=(
  g++
  cmake
  ninja-build
  pkg-config
  qt6-base-dev
  libqt6sql6-mysql
  mariadb-server
  mariadb-client
  libgtest-dev
  libgmock-dev
  libsodium-dev
  openssl
  git
  libbenchmark-dev
  xvfb
  xauth
)

zdz_say() {
  printf '[%s] %s\n' "$(basename "$0")" "$*" >&2
}

zdz_die() {
  printf '[%s] error: %s\n' "$(basename "$0")" "$*" >&2
  exit 1
}

zdz_package_installed() {
  local status
  status="$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" || return 1
  [[ "$status" == "install ok installed" ]]
}

# The ASan build uses Clang: with GCC, UBSan's runtime is separate from ASan's
# and ignores log_path, so a child's UBSan report could go unseen. llvm brings
# llvm-symbolizer for readable stacks. (The TSan build stays with GCC, see
# CMakeLists.txt; g++ brings its TSan runtime.)
ZDZ_ASAN_PACKAGES=(
  clang
  llvm
)

# Installs whatever is missing; does nothing (and needs no root) when all is there.
zdz_ensure_packages() {
  local wanted=("${ZDZ_PACKAGES[@]}") mode
  mode="$(zdz_sanitize_mode)" || exit 1
  if [[ "$mode" == address ]]; then
    wanted+=("${ZDZ_ASAN_PACKAGES[@]}")
  fi
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    if ! zdz_package_installed "$pkg"; then
      missing+=("$pkg")
    fi
  done
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  zdz_say "installing missing packages: ${missing[*]}"
  local sudo=()
  if [[ "$(id -u)" -ne 0 ]]; then
    command -v sudo >/dev/null || zdz_die "packages missing and not root: ${missing[*]}"
    sudo=(sudo)
  fi
  # A fresh machine may have empty package lists.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q \
    || zdz_die "apt-get update failed"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}" || zdz_die "apt-get install failed: ${missing[*]}"
}

# The sanitizer mode that ZDZ_SANITIZE asks for: address (1 means the same:
# AddressSanitizer, LeakSanitizer and UBSan), thread (ThreadSanitizer), or
# nothing for a normal build.
zdz_sanitize_mode() {
  case "${ZDZ_SANITIZE:-}" in
    "" | 0) ;;
    1 | address) printf 'address' ;;
    thread) printf 'thread' ;;
    *) zdz_die "ZDZ_SANITIZE must be address (or 1) or thread, not '$ZDZ_SANITIZE'" ;;
  esac
}

# The build folder: ZDZ_BUILD_DIR, else build/, build-asan/ or build-tsan/ in
# the repository (sanitizer builds never share a folder with the normal one).
zdz_build_dir() {
  if [[ -n "${ZDZ_BUILD_DIR:-}" ]]; then
    printf '%s' "$ZDZ_BUILD_DIR"
    return
  fi
  local mode
  mode="$(zdz_sanitize_mode)" || return 1
  case "$mode" in
    address) printf '%s/build-asan' "$ZDZ_REPO_DIR" ;;
    thread) printf '%s/build-tsan' "$ZDZ_REPO_DIR" ;;
    *) printf '%s/build' "$ZDZ_REPO_DIR" ;;
  esac
}

# Configures build_dir with the given cmake arguments; a new folder gets Ninja,
# an existing one keeps its generator.
zdz_configure() {
  local build_dir="$1"
  shift
  local configure=(cmake -S "$ZDZ_REPO_DIR" -B "$build_dir" "$@")
  if [[ ! -f "$build_dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
  fi
  zdz_say "configuring $build_dir"
  "${configure[@]}"
}

# Configures the build folder and builds the given targets (all when none).
# ZDZ_SANITIZE chooses the sanitizer build (see zdz_sanitize_mode); the
# sanitizers' options and report checks live in tests/sanitizers/.
zdz_build() {
  local build_dir="$1"
  shift
  local mode
  mode="$(zdz_sanitize_mode)" || return 1
  local args=(-DZDZ_BUILD_TESTS=ON "-DZDZ_SANITIZE=$mode")
  if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    # The compiler is chosen once per build folder (see ZDZ_ASAN_PACKAGES).
    case "$mode" in
      address) args+=(-DCMAKE_CXX_COMPILER=clang++) ;;
      thread) args+=(-DCMAKE_CXX_COMPILER=g++) ;;
    esac
  fi
  if [[ -n "$mode" ]]; then
    args+=(-DZDZ_BUILD_BENCH=OFF)
  fi
  zdz_configure "$build_dir" "${args[@]}" || return 1

  local build=(cmake --build "$build_dir" -j2)
  local target
  for target in "$@"; do
    build+=(--target "$target")
  done
  zdz_say "building${*:+ $*}"
  "${build[@]}"
}

# Random text safe inside SQL and INI values: letters and digits only.
zdz_random_password() {
  local raw
  raw="$(head -c 48 /dev/urandom | base64 -w0)"
  raw="${raw//[^A-Za-z0-9]/}"
  printf '%s' "${raw:0:24}"
}
