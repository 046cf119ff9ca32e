#!/usr/bin/env bash
# Takes the screenshots in docs/ of the real program on a virtual X display.
#
#   bash scripts/screenshots.sh
#
# Installs what it needs (Xvfb, openbox, xdotool, ImageMagick, a CJK font),
# builds, starts a throw-away MariaDB, and runs the client under Xvfb with the
# openbox window manager. There is no notification area there, so the client
# shows its window at start. Writes:
#   docs/main-window.png       the main window after relaying the sample report
#   docs/settings-dialog.png   the settings dialog, opened with its button
#   docs/test-mode.png         the main window in test mode (button blinking)
# The test button is hidden in the program, so the test-mode picture comes from
# zdz_screenshot_host (tests/support/screenshot_host.cpp), which opens the same
# window and switches the mode on.
#
# ZDZ_BUILD_DIR chooses the build folder (default: build/ in the repository);
# ZDZ_SCREENSHOT_DIR the output folder (default: docs/).
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# shellcheck source=scripts/mariadb.sh
source "$ZDZ_REPO_DIR/scripts/mariadb.sh"
# shellcheck source=scripts/client_setup.sh
source "$ZDZ_REPO_DIR/scripts/client_setup.sh"

ZDZ_PACKAGES+=(xvfb xauth openbox xdotool imagemagick fonts-wqy-microhei)

SHOT_TMP=""
XVFB_PID=""
WM_PID=""
CLIENT_PID=""
ROBOT=BXT000
SCREEN_SIZE=1280x800x24

# shellcheck disable=SC2317  # called by the EXIT trap
cleanup() {
  local status=$?
  stop_program
  local pid
  for pid in "$WM_PID" "$XVFB_PID"; do
    if [[ -n "$pid" ]]; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  if [[ -n "$SHOT_TMP" && -d "$SHOT_TMP" ]]; then
    if [[ -n "${ZDZ_DB_PIDFILE:-}" ]]; then
      zdz_db_stop || true
    fi
    rm -rf "$SHOT_TMP"
  fi
  exit "$status"
}

start_database() {
  export ZDZ_DB_DATADIR="$SHOT_TMP/data"
  export ZDZ_DB_SOCKET="$SHOT_TMP/mysqld.sock"
  export ZDZ_DB_PIDFILE="$SHOT_TMP/mysqld.pid"
  export ZDZ_DB_LOGFILE="$SHOT_TMP/mariadb-error.log"
  export ZDZ_DB_USER=zadizariru
  ZDZ_DB_PASSWORD="$(zdz_random_password)"
  export ZDZ_DB_PASSWORD
  ZDZ_DB_PORT="$(zdz_db_free_port)"
  export ZDZ_DB_PORT
  zdz_db_start || zdz_die "could not start the database server"
  zdz_db_load_schema
  zdz_db_create_account
  zdz_seed_demo_data
}

# A display of its own: the first free number from 90 on.
start_display() {
  local n
  for n in $(seq 90 120); do
    [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
    Xvfb ":$n" -screen 0 "$SCREEN_SIZE" -nolisten tcp >"$SHOT_TMP/xvfb.log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    local deadline=$((SECONDS + 20))
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
      kill -0 "$XVFB_PID" 2>/dev/null || zdz_die "Xvfb ended (log: $SHOT_TMP/xvfb.log)"
      ((SECONDS < deadline)) || zdz_die "Xvfb did not answer"
      sleep 0.2
    done
    openbox >"$SHOT_TMP/openbox.log" 2>&1 &
    WM_PID=$!
    sleep 1
    return 0
  done
  zdz_die "no free X display number"
}

# The programs run from a folder of their own with a deployment.ini for this
# server; the client's settings live in a temporary LOCALAPPDATA.
prepare_client() {
  local build_dir="$1"
  BIN_DIR="$SHOT_TMP/bin"
  mkdir -p "$BIN_DIR"
  cp "$(zdz_find_executable "$build_dir" zadizariru)" "$BIN_DIR/"
  cp "$(zdz_find_executable "$build_dir" zdz_screenshot_host)" "$BIN_DIR/"
  local password_b64
  password_b64="$(zdz_base64 "$ZDZ_DB_PASSWORD")"
  zdz_write_deployment_ini "$BIN_DIR/deployment.ini" "$password_b64"
  export LOCALAPPDATA="$SHOT_TMP/localappdata"
  export XDG_CONFIG_HOME="$SHOT_TMP/xdg"
  SYSTEM_DIR="$LOCALAPPDATA/$ZDZ_SYSTEM_SUBDIR"
  mkdir -p "$SYSTEM_DIR"
  zdz_write_client_config "$SYSTEM_DIR" "$password_b64" "$ROBOT"
  PENDING_DIR="$SYSTEM_DIR/报告及命令中转目录/待发送报告"
  SAMPLES_DIR="$build_dir/samples"
  export ZADIZARIRU_MESSAGES=stderr
}

# Starts a program in the samples folder (where the test mode finds its
# sample); its output goes to a log, its standard output also to $2.
start_program() {
  local program="$1" out="$2"
  (cd "$SAMPLES_DIR" && exec "$BIN_DIR/$program") >"$out" 2>"$SHOT_TMP/$program.err" &
  CLIENT_PID=$!
}

# SIGTERM: the orderly exit, as at the end of a session.
stop_program() {
  if [[ -n "$CLIENT_PID" ]] && kill -0 "$CLIENT_PID" 2>/dev/null; then
    kill -TERM "$CLIENT_PID" 2>/dev/null || true
    wait "$CLIENT_PID" 2>/dev/null || true
  fi
  CLIENT_PID=""
}

# Prints the id of the visible window whose title matches the pattern, waiting
# for it up to 30 s.
wait_for_window() {
  local pattern="$1" deadline=$((SECONDS + 30)) id
  while ((SECONDS < deadline)); do
    id="$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | tail -n 1 || true)"
    if [[ -n "$id" ]]; then
      printf '%s' "$id"
      return 0
    fi
    kill -0 "$CLIENT_PID" 2>/dev/null || zdz_die "the program ended (see $SHOT_TMP)"
    sleep 0.2
  done
  zdz_die "no window \"$pattern\" within 30 s"
}

# Saves the window with its frame, once it has drawn itself.
capture() {
  local id="$1" file="$2"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  sleep 1.5
  import -frame -window "$id" -strip "$file"
  zdz_say "wrote $file"
}

shot_main_window() {
  start_program zadizariru "$SHOT_TMP/client.out"
  MAIN_WINDOW="$(wait_for_window '^zadizariru【')"
  local title
  title="$(zdz_drop_sample_report "$PENDING_DIR" "$SAMPLES_DIR")"
  zdz_show_relayed_report "$ROBOT" "$title" 60 || zdz_die "the sample report was not relayed"
  capture "$MAIN_WINDOW" "$OUT_DIR/main-window.png"
}

# "参数配置" is the rightmost button of the tool bar, 4 px in from the edge of
# the window's content and centred on the 40 px high bar below its 4 px margin.
shot_settings_dialog() {
  local width
  width="$(xdotool getwindowgeometry --shell "$MAIN_WINDOW" | sed -n 's/^WIDTH=//p')"
  xdotool mousemove --window "$MAIN_WINDOW" $((width - 40)) 24 click 1
  local dialog
  dialog="$(wait_for_window '^zadizariru$')"
  capture "$dialog" "$OUT_DIR/settings-dialog.png"
  xdotool key --window "$dialog" Escape
  # Closed: the window reads the settings again and goes on.
  local deadline=$((SECONDS + 30))
  while xdotool search --onlyvisible --name '^zadizariru$' >/dev/null 2>&1; do
    ((SECONDS < deadline)) || zdz_die "the settings dialog did not close"
    sleep 0.2
  done
}

shot_test_mode() {
  start_program zdz_screenshot_host "$SHOT_TMP/host.out"
  local deadline=$((SECONDS + 30))
  until grep -q '^ready$' "$SHOT_TMP/host.out" 2>/dev/null; do
    kill -0 "$CLIENT_PID" 2>/dev/null || zdz_die "the screenshot host ended (see $SHOT_TMP)"
    ((SECONDS < deadline)) || zdz_die "the test mode did not start within 30 s"
    sleep 0.2
  done
  local id
  id="$(wait_for_window '^zadizariru【')"
  capture "$id" "$OUT_DIR/test-mode.png"
  stop_program
}

# Further windows of the running client (the state-code editor, say) get a
# shot_NAME function like shot_settings_dialog: open the window from
# $MAIN_WINDOW as a user does, capture it into $OUT_DIR/NAME.png, close it
# again. main calls them where it says so.

main() {
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP

  zdz_ensure_packages
  local build_dir="${ZDZ_BUILD_DIR:-$ZDZ_REPO_DIR/build}"
  zdz_build "$build_dir" zadizariru zdz_screenshot_host || zdz_die "build failed"
  OUT_DIR="${ZDZ_SCREENSHOT_DIR:-$ZDZ_REPO_DIR/docs}"
  mkdir -p "$OUT_DIR"

  SHOT_TMP="$(mktemp -d "${TMPDIR:-/tmp}/zadizariru-shots.XXXXXX")"
  start_database
  prepare_client "$build_dir"
  start_display

  shot_main_window
  shot_settings_dialog
  # Hook: shots of further windows of the running client go here, e.g.
  # shot_state_code_editor.
  stop_program
  shot_test_mode
}

main "$@"
