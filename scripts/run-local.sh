#!/usr/bin/env bash
# Builds the client and runs it against a local MariaDB demo server.
#
#   bash scripts/run-local.sh [client arguments, e.g. --admin]
#   bash scripts/run-local.sh --demo [client arguments]
#                                               also drop the sample report into
#                                               the relay folder, wait until the
#                                               database holds it, print the row
#   bash scripts/run-local.sh --stop-server     stop the demo server and exit
#
# Everything the demo keeps lives in .local-demo/ of the repository: the
# server's data (it survives between runs; a running demo server is reused),
# its password, and the LOCALAPPDATA folder with the client's settings and logs.
#
# ZDZ_BUILD_DIR chooses the build folder (default: build/ in the repository;
# build-asan/ or build-tsan/ with ZDZ_SANITIZE, see test.sh).
# ZDZ_RUN_LOCAL_DRY=1 does everything but start the client and prints the
# command it would run.
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=scripts/mariadb.sh
source "$ZDZ_REPO_DIR/scripts/mariadb.sh"
# shellcheck source=scripts/client_setup.sh
source "$ZDZ_REPO_DIR/scripts/client_setup.sh"

DEMO_DIR="$ZDZ_REPO_DIR/.local-demo"
DEMO_DEFAULT_PORT=33061
DEMO_USER=zadizariru

configure_demo_server() {
  export ZDZ_DB_DATADIR="$DEMO_DIR/mariadb"
  export ZDZ_DB_PIDFILE="$DEMO_DIR/mysqld.pid"
  export ZDZ_DB_LOGFILE="$DEMO_DIR/mariadb-error.log"
  export ZDZ_DB_SOCKET="$DEMO_DIR/mysqld.sock"
  # A deep checkout would exceed the length limit of a Unix socket path.
  if [[ ${#ZDZ_DB_SOCKET} -gt 100 ]]; then
    ZDZ_DB_SOCKET="/tmp/zadizariru-demo-$(id -u)-$(printf '%s' "$DEMO_DIR" | cksum | cut -d' ' -f1).sock"
  fi
  export ZDZ_DB_USER="$DEMO_USER"
}

# The demo keeps its port; only the very first run may move off the default.
choose_demo_port() {
  local port_file="$DEMO_DIR/port"
  if [[ -f "$port_file" ]]; then
    ZDZ_DB_PORT="$(tr -d '[:space:]' <"$port_file")"
    [[ "$ZDZ_DB_PORT" =~ ^[0-9]+$ ]] || zdz_die "bad port in $port_file"
    if ! zdz_db_server_pid >/dev/null && zdz_port_in_use "$ZDZ_DB_PORT"; then
      zdz_die "port $ZDZ_DB_PORT of the demo server is taken by another program; free it or delete $port_file"
    fi
  else
    ZDZ_DB_PORT="$DEMO_DEFAULT_PORT"
    if zdz_port_in_use "$ZDZ_DB_PORT"; then
      ZDZ_DB_PORT="$(zdz_db_free_port)"
    fi
    printf '%s\n' "$ZDZ_DB_PORT" >"$port_file"
  fi
  export ZDZ_DB_PORT
}

# Generated once and kept, so the client's settings stay valid between runs.
demo_password() {
  local password_file="$DEMO_DIR/db-password"
  if [[ ! -s "$password_file" ]]; then
    (umask 077 && zdz_random_password >"$password_file")
  fi
  chmod 600 "$password_file"
  tr -d '\r\n' <"$password_file"
}

main() {
  configure_demo_server
  if [[ "${1:-}" == "--stop-server" ]]; then
    # Stopping goes by the pid file; the port only completes the description.
    ZDZ_DB_PORT="$(tr -d '[:space:]' <"$DEMO_DIR/port" 2>/dev/null || true)"
    export ZDZ_DB_PORT="${ZDZ_DB_PORT:-0}"
    zdz_db_stop
    exit 0
  fi

  local demo=0
  if [[ "${1:-}" == "--demo" ]]; then
    demo=1
    shift
  fi

  zdz_ensure_packages
  local build_dir
  build_dir="$(zdz_build_dir)"
  zdz_build "$build_dir" zadizariru || zdz_die "build failed"
  local exe
  exe="$(zdz_find_executable "$build_dir" zadizariru)"

  mkdir -p "$DEMO_DIR"
  chmod 700 "$DEMO_DIR"
  choose_demo_port
  ZDZ_DB_PASSWORD="$(demo_password)"
  export ZDZ_DB_PASSWORD
  zdz_db_start || zdz_die "could not start the demo database server (log: $ZDZ_DB_LOGFILE)"
  zdz_db_load_schema
  zdz_db_create_account
  zdz_seed_demo_data

  local password_b64
  password_b64="$(zdz_base64 "$ZDZ_DB_PASSWORD")"
  zdz_write_deployment_ini "$(dirname "$exe")/deployment.ini" "$password_b64"

  export LOCALAPPDATA="$DEMO_DIR/localappdata"
  local system_dir="$LOCALAPPDATA/$ZDZ_SYSTEM_SUBDIR"
  local config="$system_dir/config.ini"
  mkdir -p "$system_dir"
  if [[ -f "$config" ]]; then
    zdz_say "keeping existing $config"
  else
    zdz_write_client_config "$system_dir" "$password_b64" BXT000
    zdz_say "wrote demo settings $config"
  fi

  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    export QT_QPA_PLATFORM=offscreen
  fi
  # The server's variables are for the scripts, not for the client.
  unset ZDZ_DB_PASSWORD

  zdz_say "demo server on 127.0.0.1:$ZDZ_DB_PORT (stop it with: bash scripts/run-local.sh --stop-server)"
  if [[ "${ZDZ_RUN_LOCAL_DRY:-}" == "1" ]]; then
    printf 'would run: LOCALAPPDATA=%q QT_QPA_PLATFORM=%q %q' \
      "$LOCALAPPDATA" "${QT_QPA_PLATFORM:-}" "$exe"
    if [[ $# -gt 0 ]]; then
      printf ' %q' "$@"
    fi
    printf '\n'
    exit 0
  fi
  if [[ "$demo" != 1 ]]; then
    exec "$exe" "$@"
  fi

  # The demo: the client runs while the sample report travels; then it goes
  # on as without --demo, and this script ends with it.
  local root robot
  root="$(zdz_ini_value "$config" transfer root_dir)"
  robot="$(zdz_ini_value "$config" client my_name)"
  [[ -n "$root" && -n "$robot" ]] || zdz_die "$config names no relay folder or robot"
  "$exe" "$@" &
  local client=$!
  trap 'kill -TERM "$client" 2>/dev/null || true' INT TERM HUP
  local title
  title="$(zdz_drop_sample_report "$root/待发送报告" "$build_dir/samples")"
  zdz_say "dropped $title.dck into $root/待发送报告"
  zdz_show_relayed_report "$robot" "$title" 60 || true
  zdz_say "the client goes on (pid $client); end it from its tray menu or with kill $client"
  # A signal to this script ends the wait early; the client is waited for.
  local status=0
  while :; do
    status=0
    wait "$client" || status=$?
    kill -0 "$client" 2>/dev/null || break
  done
  exit "$status"
}

main "$@"
