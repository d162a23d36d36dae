# Sourced by the Windows stage's tests that need a display: a Wine prefix of
# the test's own, booted once, and a new Xvfb. The caller sets WINEPREFIX and
# ends both (wineserver -k, then kill "$xvfb_pid") when it ends.

# Boots $WINEPREFIX once, with no display: on one, a new prefix's boot waits
# for minutes, and what starts there stays without a display until its server
# ends, so the server ends before the caller starts one of its own.
boot_prefix() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  mkdir -p "$WINEPREFIX"
  if [ ! -e "$WINEPREFIX/.tvx-booted" ]; then
    env -u DISPLAY "$root/scripts/wine-run.sh" --prepare
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w
  fi
}

# start_display WORK_DIR: a new Xvfb on a free display (its log in WORK_DIR);
# sets xvfb_pid and exports DISPLAY once Xvfb accepts clients (it says its
# number then). Fails after 30 s.
start_display() {
  local work=$1 display=
  mkfifo "$work/display.fifo" 2>/dev/null || [ -p "$work/display.fifo" ]
  exec {display_fd}<>"$work/display.fifo"
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  IFS= read -r -t 30 -u "$display_fd" display || true
  if ! [[ $display =~ ^[0-9]+$ ]]; then
    echo "Xvfb did not start (see $work/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=:$display
}
