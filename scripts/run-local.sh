#!/usr/bin/env bash
# Builds the client and runs it against a local MariaDB demo server.
#
#   bash scripts/run-local.sh [client arguments, e.g. --admin]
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

DEMO_DIR="$ZDZ_REPO_DIR/.local-demo"
DEMO_DEFAULT_PORT=33061
DEMO_USER=zadizariru
# The client's per-user folder under LOCALAPPDATA.
SYSTEM_SUBDIR="Morvath/Telvin智慧生产系统/机器人子系统"
# Nylon lustres the settings dialog offers, as the ERP database holds them.
DEMO_LUSTRES=$'1|全消光\n2|半消光\n3|有光'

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

seed_demo_data() {
  local lustres
  lustres="$(zdz_sql_quote "$DEMO_LUSTRES")"
  zdz_db_sql newcrm -e "INSERT IGNORE INTO ct_config(code, value) VALUES('material_tx', $lustres)" \
    || zdz_die "seeding the demo data failed"
}

base64_of() {
  printf '%s' "$1" | base64 -w0
}

# Writes an INI file from lines: UTF-8 without byte-order mark, CR LF line ends,
# readable by its owner only (it holds a password).
write_ini() {
  local path="$1"
  shift
  local tmp="$path.tmp"
  (umask 077 && printf '%s\r\n' "$@" >"$tmp")
  chmod 600 "$tmp"
  mv -f "$tmp" "$path"
}

write_deployment_ini() {
  local path="$1" password_b64="$2"
  write_ini "$path" \
    "[db_server]" \
    "addr=127.0.0.1" \
    "password=$password_b64" \
    "[erp_db_server]" \
    "addr=127.0.0.1" \
    "port=$ZDZ_DB_PORT" \
    "database=newcrm" \
    "user=$DEMO_USER" \
    "password=$password_b64" \
    "[file_db_server]" \
    "addr=127.0.0.1" \
    "port=$ZDZ_DB_PORT" \
    "database=file_lib" \
    "user=$DEMO_USER" \
    "password=$password_b64" \
    "[platform]" \
    "ansi_codepage=CP936"
}

write_demo_config() {
  local system_dir="$1" password_b64="$2"
  local config="$system_dir/config.ini"
  if [[ -f "$config" ]]; then
    zdz_say "keeping existing $config"
    return 0
  fi
  mkdir -p "$system_dir/pic"
  write_ini "$config" \
    "[client]" \
    "my_type=包覆巡检机器人" \
    "my_name=BXT000" \
    "enabled_sides=1" \
    "[upload]" \
    "base_dir=$system_dir/pic/" \
    "[options]" \
    "log_level=1" \
    "[transfer]" \
    "root_dir=$system_dir/报告及命令中转目录" \
    "[db_server]" \
    "addr=127.0.0.1" \
    "port=$ZDZ_DB_PORT" \
    "database=robots" \
    "user=$DEMO_USER" \
    "password=$password_b64"
  zdz_say "wrote demo settings $config"
}

find_executable() {
  local build_dir="$1"
  local exe="$build_dir/app/zadizariru"
  if [[ ! -x "$exe" ]]; then
    exe="$(find "$build_dir" -type f -name zadizariru -perm -u+x -print -quit)"
  fi
  [[ -n "$exe" && -x "$exe" ]] || zdz_die "built executable zadizariru not found under $build_dir"
  printf '%s' "$exe"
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

  zdz_ensure_packages
  local build_dir
  build_dir="$(zdz_build_dir)"
  zdz_build "$build_dir" zadizariru || zdz_die "build failed"
  local exe
  exe="$(find_executable "$build_dir")"

  mkdir -p "$DEMO_DIR"
  chmod 700 "$DEMO_DIR"
  choose_demo_port
  ZDZ_DB_PASSWORD="$(demo_password)"
  export ZDZ_DB_PASSWORD
  zdz_db_start || zdz_die "could not start the demo database server (log: $ZDZ_DB_LOGFILE)"
  zdz_db_load_schema
  zdz_db_create_account
  seed_demo_data

  local password_b64
  password_b64="$(base64_of "$ZDZ_DB_PASSWORD")"
  write_deployment_ini "$(dirname "$exe")/deployment.ini" "$password_b64"

  export LOCALAPPDATA="$DEMO_DIR/localappdata"
  local system_dir="$LOCALAPPDATA/$SYSTEM_SUBDIR"
  mkdir -p "$system_dir"
  write_demo_config "$system_dir" "$password_b64"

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
  exec "$exe" "$@"
}

main "$@"
