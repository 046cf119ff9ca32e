# shellcheck shell=bash
# Setting up a client beside a private MariaDB (scripts/mariadb.sh): its
# deployment.ini and config.ini, the demo data of the ERP database, and the
# sample report dropped into its relay folder. Sourced after mariadb.sh, not
# run. The client account is ZDZ_DB_USER on 127.0.0.1:ZDZ_DB_PORT.

# The client's per-user folder under LOCALAPPDATA (for the scripts that source this).
# shellcheck disable=SC2034
ZDZ_SYSTEM_SUBDIR="Morvath/Telvin智慧生产系统/机器人子系统"
# Nylon lustres the settings dialog offers, as the ERP database holds them.
ZDZ_DEMO_LUSTRES=$'1|全消光\n2|半消光\n3|有光'
# The test mode's sample report (build/samples holds it with its attachments).
ZDZ_SAMPLE_REPORT=B2071FRT202201171413.dck

zdz_base64() {
  printf '%s' "$1" | base64 -w0
}

# Writes an INI file from lines: UTF-8 without byte-order mark, CR LF line ends,
# readable by its owner only (it holds a password).
zdz_write_ini() {
  local path="$1"
  shift
  local tmp="$path.tmp"
  (umask 077 && printf '%s\r\n' "$@" >"$tmp")
  chmod 600 "$tmp"
  mv -f "$tmp" "$path"
}

# A value of an INI file: section and key matched without regard to case,
# the value as written (the CR of CR LF dropped).
zdz_ini_value() {
  local file="$1" section="$2" key="$3"
  awk -v section="$section" -v key="$key" '
    { sub(/\r$/, "") }
    /^\[.*\]$/ { inside = (tolower(substr($0, 2, length($0) - 2)) == tolower(section)); next }
    inside {
      eq = index($0, "=")
      if (eq > 0 && tolower(substr($0, 1, eq - 1)) == tolower(key)) { print substr($0, eq + 1); exit }
    }' "$file"
}

# deployment.ini beside the executable: every database on this server.
zdz_write_deployment_ini() {
  local path="$1" password_b64="$2"
  zdz_write_ini "$path" \
    "[db_server]" \
    "addr=127.0.0.1" \
    "password=$password_b64" \
    "[erp_db_server]" \
    "addr=127.0.0.1" \
    "port=$ZDZ_DB_PORT" \
    "database=newcrm" \
    "user=$ZDZ_DB_USER" \
    "password=$password_b64" \
    "[file_db_server]" \
    "addr=127.0.0.1" \
    "port=$ZDZ_DB_PORT" \
    "database=file_lib" \
    "user=$ZDZ_DB_USER" \
    "password=$password_b64" \
    "[platform]" \
    "ansi_codepage=CP936"
}

# config.ini in the system folder: robot robot_name, relay folder and upload
# base folder inside the system folder.
zdz_write_client_config() {
  local system_dir="$1" password_b64="$2" robot_name="$3"
  mkdir -p "$system_dir/pic"
  zdz_write_ini "$system_dir/config.ini" \
    "[client]" \
    "my_type=包覆巡检机器人" \
    "my_name=$robot_name" \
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
    "user=$ZDZ_DB_USER" \
    "password=$password_b64"
}

zdz_seed_demo_data() {
  local lustres
  lustres="$(zdz_sql_quote "$ZDZ_DEMO_LUSTRES")"
  zdz_db_sql newcrm -e "INSERT IGNORE INTO ct_config(code, value) VALUES('material_tx', $lustres)" \
    || zdz_die "seeding the demo data failed"
}

# The built executable (or program) of that name under the build folder.
zdz_find_executable() {
  local build_dir="$1" name="$2"
  local exe="$build_dir/app/$name"
  if [[ ! -x "$exe" ]]; then
    exe="$(find "$build_dir" -type f -name "$name" -perm -u+x -print -quit)"
  fi
  [[ -n "$exe" && -x "$exe" ]] || zdz_die "built executable $name not found under $build_dir"
  printf '%s' "$exe"
}

# Drops the sample report of samples_dir into the pending folder as the test
# mode writes it: a fresh title marker in front (so the server takes it as a
# new report), the sample's lines after it. Written under a name the client
# ignores and renamed when complete. Prints the title.
zdz_drop_sample_report() {
  local pending="$1" samples_dir="$2"
  local sample="$samples_dir/$ZDZ_SAMPLE_REPORT"
  [[ -f "$sample" ]] || zdz_die "sample report $sample missing (the build's configure step makes it)"
  local title
  title="B2071FRT$(date +%Y%m%d%H%M%S)"
  mkdir -p "$pending"
  local tmp="$pending/.$title.tmp"
  {
    printf '[@title:%s@title]\r\n' "$title"
    cat "$sample"
  } >"$tmp"
  mv -f "$tmp" "$pending/$title.dck"
  printf '%s' "$title"
}

# Waits (up to deadline_seconds) until the report's raw_report row is
# complete, then prints it and its attachments from the database.
zdz_show_relayed_report() {
  local robot="$1" title="$2" deadline_seconds="${3:-60}"
  local where
  where="robot_name = $(zdz_sql_quote "$robot") AND report_title = $(zdz_sql_quote "$title")"
  local deadline=$((SECONDS + deadline_seconds)) complete=""
  while ((SECONDS < deadline)); do
    complete="$(zdz_db_sql -N robots \
      -e "SELECT COUNT(*) FROM raw_report WHERE $where AND trans_over IS NOT NULL" 2>/dev/null || true)"
    [[ "$complete" == 1 ]] && break
    sleep 0.5
  done
  if [[ "$complete" != 1 ]]; then
    zdz_say "report $title did not reach the database within $deadline_seconds s; see the client's run log"
    return 1
  fi
  zdz_say "report $title is in the database:"
  zdz_db_sql -t robots -e "SELECT raw_report_id, robot_class, robot_name, report_title, report_ctime, \
      trans_over, att_count, total_size FROM raw_report WHERE $where; \
    SELECT A.file_name, A.file_size, LENGTH(A.file_data) AS stored_bytes FROM raw_report_attachments A \
      JOIN raw_report R USING (raw_report_id) WHERE $where ORDER BY A.file_name;"
}
