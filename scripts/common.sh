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

# Installs whatever is missing; does nothing (and needs no root) when all is there.
zdz_ensure_packages() {
  local missing=()
  local pkg
  for pkg in "${ZDZ_PACKAGES[@]}"; do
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

# Configures the build folder (once) and builds the given targets (all when none).
# Keeps the generator of an existing build folder; a new one gets Ninja.
zdz_build() {
  local build_dir="$1"
  shift
  local configure=(cmake -S "$ZDZ_REPO_DIR" -B "$build_dir" -DZDZ_BUILD_TESTS=ON)
  if [[ ! -f "$build_dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
  fi
  # ZDZ_SANITIZE=1: a debug build with AddressSanitizer and UBSan (use its own
  # ZDZ_BUILD_DIR; leaks inside Qt are not reported).
  if [[ "${ZDZ_SANITIZE:-}" == 1 ]]; then
    configure+=(-DCMAKE_BUILD_TYPE=Debug -DZDZ_BUILD_BENCH=OFF
      "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  fi
  zdz_say "configuring $build_dir"
  "${configure[@]}" || return 1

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
