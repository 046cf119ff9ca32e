#!/usr/bin/env bash
# A private MariaDB server on loopback, for the tests and the local demo.
#
# Sourced by test.sh, run-local.sh and screenshots.sh, or run with a sub-command, which is how a
# test takes the server down and up again to try an outage:
#
#   bash scripts/mariadb.sh start      start (initialising an empty data folder first)
#   bash scripts/mariadb.sh stop       stop and wait until the process has ended
#   bash scripts/mariadb.sh restart
#   bash scripts/mariadb.sh status     exit 0 while the server runs
#   bash scripts/mariadb.sh schema     load sql/schema.sql (idempotent)
#   bash scripts/mariadb.sh account    create or update the client account
#   bash scripts/mariadb.sh sql [...]  mariadb client as root, e.g. sql -e 'show databases'
#   bash scripts/mariadb.sh free-port  print a TCP port where nothing listens
#
# The server is described by the environment:
#   ZDZ_DB_DATADIR   data folder
#   ZDZ_DB_PORT      TCP port on 127.0.0.1
#   ZDZ_DB_SOCKET    Unix socket; root logs in through it without a password
#   ZDZ_DB_PIDFILE   pid file of the running server
#   ZDZ_DB_LOGFILE   error log (default: mariadb-error.log beside the data folder)
#   ZDZ_DB_USER, ZDZ_DB_PASSWORD   the client account of "account"
#
# No system configuration file is read (--no-defaults), so the distribution's
# own server setup, running or not, does not matter.

if [[ -z "${ZDZ_REPO_DIR:-}" ]]; then
  # shellcheck source=scripts/common.sh
  source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
fi

ZDZ_DB_START_TIMEOUT=60
ZDZ_DB_STOP_TIMEOUT=60

zdz_db_require_env() {
  local name
  for name in ZDZ_DB_DATADIR ZDZ_DB_PORT ZDZ_DB_SOCKET ZDZ_DB_PIDFILE; do
    if [[ -z "${!name:-}" ]]; then
      zdz_die "$name is not set (see the head of scripts/mariadb.sh)"
    fi
  done
  # A Unix socket path is limited to 107 bytes.
  if [[ ${#ZDZ_DB_SOCKET} -gt 100 ]]; then
    zdz_die "socket path too long for a Unix socket: $ZDZ_DB_SOCKET"
  fi
}

zdz_db_logfile() {
  printf '%s' "${ZDZ_DB_LOGFILE:-$(dirname "$ZDZ_DB_DATADIR")/mariadb-error.log}"
}

# The server runs as whoever starts it; as root mariadbd needs --user=root.
zdz_db_os_user() {
  id -un
}

# True when pid is a live (not zombie) mariadbd process.
zdz_db_pid_alive() {
  local pid="$1"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [[ -r "/proc/$pid/stat" ]] || return 1
  local comm state
  comm="$(cat "/proc/$pid/comm" 2>/dev/null)" || return 1
  [[ "$comm" == "mariadbd" || "$comm" == "mysqld" ]] || return 1
  # Field 3 of stat is the state; a zombie has ended but is not yet reaped.
  state="$(sed -E 's/^[0-9]+ \(.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null)" || return 1
  [[ "$state" != "Z" && "$state" != "X" ]]
}

# Prints the pid of the running server; fails when none runs.
zdz_db_server_pid() {
  [[ -f "$ZDZ_DB_PIDFILE" ]] || return 1
  local pid
  pid="$(tr -d '[:space:]' <"$ZDZ_DB_PIDFILE" 2>/dev/null)"
  zdz_db_pid_alive "$pid" || return 1
  printf '%s' "$pid"
}

zdz_db_sql() {
  mariadb --no-defaults --default-character-set=utf8mb4 \
    --socket="$ZDZ_DB_SOCKET" --user=root "$@"
}

zdz_db_answers() {
  zdz_db_sql --connect-timeout=2 -N -e 'SELECT 1' >/dev/null 2>&1
}

zdz_db_show_log() {
  local log
  log="$(zdz_db_logfile)"
  if [[ -f "$log" ]]; then
    printf -- '--- last lines of %s ---\n' "$log" >&2
    tail -n 40 "$log" >&2
    printf -- '---\n' >&2
  fi
}

# Closes every descriptor above 2 of the current (sub)shell.
zdz_close_inherited_fds() {
  local path fd
  for path in /proc/"$BASHPID"/fd/*; do
    fd="${path##*/}"
    if [[ "$fd" =~ ^[0-9]+$ ]] && ((fd > 2)); then
      exec {fd}>&- 2>/dev/null || true
    fi
  done
}

# Creates the system tables in an empty data folder.
zdz_db_initialise() {
  if [[ -d "$ZDZ_DB_DATADIR/mysql" ]]; then
    return 0
  fi
  mkdir -p "$ZDZ_DB_DATADIR" || return 1
  local log
  log="$(zdz_db_logfile)"
  zdz_say "initialising data folder $ZDZ_DB_DATADIR"
  if ! mariadb-install-db --no-defaults --user="$(zdz_db_os_user)" \
      --datadir="$ZDZ_DB_DATADIR" --auth-root-authentication-method=normal \
      --skip-test-db >>"$log" 2>&1; then
    zdz_say "mariadb-install-db failed"
    zdz_db_show_log
    return 1
  fi
}

# Starts the server unless it runs already and waits until it answers.
# Returns non-zero (after showing the error log) when it does not come up.
zdz_db_start() {
  zdz_db_require_env
  if zdz_db_server_pid >/dev/null; then
    zdz_say "server already running (pid $(zdz_db_server_pid), port $ZDZ_DB_PORT)"
    return 0
  fi
  zdz_db_initialise || return 1
  mkdir -p "$(dirname "$ZDZ_DB_SOCKET")" "$(dirname "$ZDZ_DB_PIDFILE")"
  rm -f "$ZDZ_DB_PIDFILE"
  # Temporary tables go beside the data, not into a shared /tmp that other
  # programs may clean while a query runs.
  local tmpdir="$ZDZ_DB_DATADIR.tmp"
  mkdir -p "$tmpdir"

  local log
  log="$(zdz_db_logfile)"
  # Only the server options matter here: loopback only, big statements for
  # whole reports and attachments, small memory, no binary log.
  local args=(
    --no-defaults
    --user="$(zdz_db_os_user)"
    --datadir="$ZDZ_DB_DATADIR"
    --tmpdir="$tmpdir"
    --socket="$ZDZ_DB_SOCKET"
    --port="$ZDZ_DB_PORT"
    --bind-address=127.0.0.1
    --pid-file="$ZDZ_DB_PIDFILE"
    --log-error="$log"
    --skip-name-resolve
    --skip-log-bin
    --max-allowed-packet="${ZDZ_DB_MAX_PACKET:-16M}"
    --innodb-buffer-pool-size=128M
    --innodb-flush-log-at-trx-commit=2
    --character-set-server=utf8mb4
    --collation-server=utf8mb4_general_ci
  )
  zdz_say "starting MariaDB on 127.0.0.1:$ZDZ_DB_PORT (data $ZDZ_DB_DATADIR)"
  # In a session of its own and holding none of the caller's descriptors, so
  # that neither a terminal's Ctrl-C nor a test runner waiting for the end of
  # a test's output ties to it. With -w the launcher lives as long as the
  # server, so it tells whether the server is still there.
  (
    zdz_close_inherited_fds
    exec setsid -w mariadbd "${args[@]}" </dev/null >>"$log" 2>&1
  ) &
  local launcher=$!

  local deadline=$((SECONDS + ZDZ_DB_START_TIMEOUT))
  while ! zdz_db_answers; do
    if ! kill -0 "$launcher" 2>/dev/null; then
      wait "$launcher" 2>/dev/null
      zdz_say "MariaDB ended during start-up"
      zdz_db_show_log
      return 1
    fi
    if ((SECONDS >= deadline)); then
      zdz_say "MariaDB did not answer within ${ZDZ_DB_START_TIMEOUT} s"
      zdz_db_show_log
      local pid
      if pid="$(zdz_db_server_pid)"; then
        kill -TERM "$pid" 2>/dev/null || true
      fi
      kill -TERM "$launcher" 2>/dev/null || true
      return 1
    fi
    sleep 0.2
  done
  # The pid file appears a moment before the socket answers; make sure of it.
  if ! zdz_db_server_pid >/dev/null; then
    zdz_say "MariaDB answers but $ZDZ_DB_PIDFILE names no running server"
    return 1
  fi
  zdz_say "MariaDB ready (pid $(zdz_db_server_pid))"
}

# Stops the server by its pid and waits until the process has ended.
zdz_db_stop() {
  zdz_db_require_env
  local pid
  if ! pid="$(zdz_db_server_pid)"; then
    zdz_say "server not running"
    return 0
  fi
  zdz_say "stopping MariaDB (pid $pid)"
  kill -TERM "$pid" 2>/dev/null || true
  local deadline=$((SECONDS + ZDZ_DB_STOP_TIMEOUT))
  while zdz_db_pid_alive "$pid"; do
    if ((SECONDS >= deadline)); then
      zdz_say "MariaDB did not stop within ${ZDZ_DB_STOP_TIMEOUT} s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.5
      break
    fi
    sleep 0.1
  done
  rm -f "$ZDZ_DB_PIDFILE"
}

zdz_db_load_schema() {
  local schema="$ZDZ_REPO_DIR/sql/schema.sql"
  [[ -f "$schema" ]] || zdz_die "missing $schema"
  zdz_db_sql <"$schema" || zdz_die "loading $schema failed"
}

# Quotes a value as an SQL string literal.
zdz_sql_quote() {
  local value="$1"
  value="${value//\\/\\\\}"
  value="${value//\'/\'\'}"
  printf "'%s'" "$value"
}

# Creates the client's account (or sets its password again) for TCP logins from
# 127.0.0.1 and socket logins. The statements travel on standard input so the
# password never shows in a process list.
zdz_db_create_account() {
  local user="${ZDZ_DB_USER:-zadizariru}"
  local password="${ZDZ_DB_PASSWORD:-}"
  [[ -n "$password" ]] || zdz_die "ZDZ_DB_PASSWORD is not set"
  local q_user q_password host
  q_user="$(zdz_sql_quote "$user")"
  q_password="$(zdz_sql_quote "$password")"
  {
    for host in 127.0.0.1 localhost; do
      printf "CREATE USER IF NOT EXISTS %s@'%s' IDENTIFIED BY %s;\n" "$q_user" "$host" "$q_password"
      printf "ALTER USER %s@'%s' IDENTIFIED BY %s;\n" "$q_user" "$host" "$q_password"
      printf "GRANT ALL PRIVILEGES ON robots.* TO %s@'%s';\n" "$q_user" "$host"
      printf "GRANT ALL PRIVILEGES ON newcrm.* TO %s@'%s';\n" "$q_user" "$host"
      printf "GRANT ALL PRIVILEGES ON file_lib.* TO %s@'%s';\n" "$q_user" "$host"
      # Lets the account see every connection in PROCESSLIST, not only its own.
      printf "GRANT PROCESS ON *.* TO %s@'%s';\n" "$q_user" "$host"
    done
  } | zdz_db_sql || zdz_die "creating account $user failed"
}

# True when something accepts TCP connections on 127.0.0.1:port.
zdz_port_in_use() {
  local port="$1"
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null
}

zdz_db_free_port() {
  local tries port
  for ((tries = 0; tries < 100; tries++)); do
    port=$((20000 + RANDOM % 40000))
    if ! zdz_port_in_use "$port"; then
      printf '%s' "$port"
      return 0
    fi
  done
  zdz_die "no free TCP port found"
}

# A throw-away server with the schema and the client account, all in folder:
# exports the ZDZ_DB_* variables (random password) and starts it on a free
# port. Another program may take the port between the check and the bind, so a
# failed start is tried again on a new port. The caller stops it and removes
# the folder.
zdz_db_start_throwaway() {
  local folder="$1"
  export ZDZ_DB_DATADIR="$folder/data"
  export ZDZ_DB_SOCKET="$folder/mysqld.sock"
  export ZDZ_DB_PIDFILE="$folder/mysqld.pid"
  export ZDZ_DB_LOGFILE="$folder/mariadb-error.log"
  export ZDZ_DB_USER=zadizariru
  ZDZ_DB_PASSWORD="$(zdz_random_password)"
  export ZDZ_DB_PASSWORD

  local attempt
  for attempt in 1 2 3; do
    ZDZ_DB_PORT="$(zdz_db_free_port)"
    export ZDZ_DB_PORT
    if zdz_db_start; then
      zdz_db_load_schema
      zdz_db_create_account
      return 0
    fi
    zdz_say "start attempt $attempt failed"
  done
  zdz_die "could not start the database server"
}

zdz_db_main() {
  set -euo pipefail
  local command="${1:-}"
  shift || true
  case "$command" in
    start) zdz_db_start || exit 1 ;;
    stop) zdz_db_stop ;;
    restart)
      zdz_db_stop
      zdz_db_start || exit 1
      ;;
    status)
      zdz_db_require_env
      if pid="$(zdz_db_server_pid)"; then
        echo "running (pid $pid, port $ZDZ_DB_PORT)"
      else
        echo "not running"
        exit 1
      fi
      ;;
    schema)
      zdz_db_require_env
      zdz_db_load_schema
      ;;
    account)
      zdz_db_require_env
      zdz_db_create_account
      ;;
    sql)
      zdz_db_require_env
      zdz_db_sql "$@"
      ;;
    free-port) zdz_db_free_port && echo ;;
    *)
      sed -n '2,25p' "${BASH_SOURCE[0]}" >&2
      exit 2
      ;;
  esac
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  zdz_db_main "$@"
fi
