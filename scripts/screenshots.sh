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
#   docs/state-code-editor.png the state-code editor with a definition shown
# The test button and the settings dialog's button of the state-code editor are
# hidden in the program, so those two pictures come from zdz_screenshot_host
# (tests/support/screenshot_host.cpp), which opens the same windows and shows
# and presses the hidden buttons. The editor opens maximised: its picture is as
# large as the virtual screen (SCREEN_SIZE).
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
  zdz_db_start_throwaway "$SHOT_TMP"
  zdz_seed_demo_data
  seed_state_codes
}

# Fault classes, responder roles and robot-state definitions for the editor's
# picture: made-up but believable. STATE_CODE_ROW is the grid row (by its
# number) the picture shows in the input panel.
STATE_CODE_ROW=9
seed_state_codes() {
  zdz_db_sql robots <<'SQL' || zdz_die "seeding the state codes failed"
INSERT INTO sys_code(code, code_text, code_class) VALUES
  (0, '无故障', 'FaultClassEnum'), (1, '一般故障', 'FaultClassEnum'),
  (2, '较重故障', 'FaultClassEnum'), (3, '严重故障', 'FaultClassEnum'),
  (4, '停机故障', 'FaultClassEnum'), (5, '提示信息', 'FaultClassEnum');
INSERT INTO robot_fault_responder_role(role_id, role_name) VALUES
  (1, '生产部经理'), (2, '设备部经理'), (3, '系统维护员'), (4, '开发人员'), (5, '当班操作工');
INSERT INTO report_state_code_def(state_name, state_group, state_code, state_title, state_desc_fmt,
    fault_class_id, fault_class_name, handler, notified) VALUES
  ('包覆巡检机器人.自身状态', '供电', 1, '电池电量低', '电池剩余电量%d%%，请安排充电',
    5, '提示信息', '当班操作工', '系统维护员'),
  ('包覆巡检机器人.自身状态', '供电', 2, '充电失败', '第%d次充电未成功，充电电流%.1fA',
    1, '一般故障', '设备部经理', '系统维护员,当班操作工'),
  ('包覆巡检机器人.自身状态', '供电', 4, '电池温度过高', '电池温度%.1f°C，超过上限%d°C',
    3, '严重故障', '设备部经理', '生产部经理,系统维护员'),
  ('包覆巡检机器人.自身状态', '检测', 4096, '相机图像过暗', '%s侧相机连续%d帧图像过暗',
    1, '一般故障', '系统维护员', '开发人员'),
  ('包覆巡检机器人.自身状态', '检测', 8192, '识别模型加载失败', '模型文件%s无法加载',
    3, '严重故障', '开发人员', '系统维护员'),
  ('包覆巡检机器人.自身状态', '检测', 16384, '照明灯故障', '%s侧照明灯电流为零',
    1, '一般故障', '设备部经理', '系统维护员'),
  ('包覆巡检机器人.自身状态', '系统', 0, '运行正常', '第%d轮巡检完成，用时%d秒',
    0, '无故障', '系统维护员', ''),
  ('包覆巡检机器人.自身状态', '行走', 16, '左驱动电机过流', '左驱动电机电流%.2fA，持续%d秒',
    2, '较重故障', '设备部经理', '系统维护员'),
  ('包覆巡检机器人.自身状态', '行走', 31, '行走机构失效', '行走机构连续%d次自检失败，已停止巡检',
    4, '停机故障', '设备部经理', '生产部经理,系统维护员,开发人员,当班操作工'),
  ('包覆巡检机器人.自身状态', '行走', 32, '右驱动电机过流', '右驱动电机电流%.2fA，持续%d秒',
    2, '较重故障', '设备部经理', '系统维护员'),
  ('包覆巡检机器人.自身状态', '行走', 64, '导轨定位丢失', '在第%d号锭位附近丢失定位标记',
    2, '较重故障', '系统维护员', '设备部经理,当班操作工'),
  ('包覆巡检机器人.自身状态', '通信', 256, '无线信号弱', '无线信号强度%ddBm',
    5, '提示信息', '系统维护员', ''),
  ('包覆巡检机器人.自身状态', '通信', 512, '服务器连接中断', '与服务器的连接已中断%d秒',
    1, '一般故障', '开发人员', '系统维护员');
SQL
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
# sample) with the arguments after $2; its standard output goes to $2, its
# messages to a log.
start_program() {
  local program="$1" out="$2"
  shift 2
  (cd "$SAMPLES_DIR" && exec "$BIN_DIR/$program" "$@") >"$out" 2>>"$SHOT_TMP/$program.err" &
  CLIENT_PID=$!
}

# The folder goes with the exit, so its programs' messages are shown first.
program_ended() {
  local program="$1" err
  for err in "$SHOT_TMP"/*.err; do
    [[ -f "$err" ]] || continue
    printf '%s (last lines):\n' "$err" >&2
    tail -n 20 "$err" >&2
  done
  zdz_die "$program ended"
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
    kill -0 "$CLIENT_PID" 2>/dev/null || program_ended "the program"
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
  # A window already gone makes xdotool fail; the wait below tells.
  xdotool key --window "$dialog" Escape || true
  # Closed: the window reads the settings again and goes on.
  local deadline=$((SECONDS + 30))
  while xdotool search --onlyvisible --name '^zadizariru$' >/dev/null 2>&1; do
    ((SECONDS < deadline)) || zdz_die "the settings dialog did not close"
    sleep 0.2
  done
}

# Starts zdz_screenshot_host with the arguments and waits up to 30 s for its
# "ready".
start_host() {
  local out="$SHOT_TMP/host-$1.out"
  start_program zdz_screenshot_host "$out" "$@"
  local deadline=$((SECONDS + 30))
  until grep -q '^ready$' "$out" 2>/dev/null; do
    kill -0 "$CLIENT_PID" 2>/dev/null || program_ended "the screenshot host"
    ((SECONDS < deadline)) || zdz_die "the screenshot host ($*) was not ready within 30 s"
    sleep 0.2
  done
}

shot_test_mode() {
  start_host test-mode
  local id
  id="$(wait_for_window '^zadizariru【')"
  capture "$id" "$OUT_DIR/test-mode.png"
  stop_program
}

# The settings dialog stays behind the maximised editor.
shot_state_code_editor() {
  start_host state-codes "$STATE_CODE_ROW"
  local id
  id="$(wait_for_window '^状态代码定义$')"
  capture "$id" "$OUT_DIR/state-code-editor.png"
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
  shot_state_code_editor
}

main "$@"
