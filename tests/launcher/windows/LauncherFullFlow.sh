#!/usr/bin/env bash
# The Windows launcher driven with the mouse through a whole download, under
# Wine and Xvfb, against the demo server (nginx) on loopback:
#
#   LauncherFullFlow.sh --launcher EXE --driver EXE --installer EXE --port N
#     --title TITLE --folder-name NAME --sign-key KEY --sign-tool TVX_SIGN
#     --skin-maker TVX_SKIN_MAKER --work DIR
#
# The server offers a signed file list of several game files (one above
# 1 MiB) and the installer (EXE of --installer, a Windows program that leaves
# a marker beside itself), and the skin drawn by the skin maker, each
# connection capped so that the download lasts a few seconds. The launcher
# (built with the server's addresses and this build's test key) runs in a
# Wine prefix of this test (DIR/wineprefix) on a display of its own; the
# driver (a Windows program) clicks through it and saves screenshots to
# DIR/screenshots. Then the downloaded files must equal the served ones byte
# for byte and the folder must be remembered in the registry.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=display.sh
. "$here/display.sh"

while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case $1 in
    --launcher) launcher=$2 ;;
    --driver) driver=$2 ;;
    --installer) installer=$2 ;;
    --port) port=$2 ;;
    --title) title=$2 ;;
    --folder-name) folder_name=$2 ;;
    --sign-key) sign_key=$2 ;;
    --sign-tool) sign_tool=$2 ;;
    --skin-maker) skin_maker=$2 ;;
    --work) work=$2 ;;
    *) fail "unknown option $1" ;;
  esac
  shift 2
done
for var in launcher driver installer port title folder_name sign_key sign_tool skin_maker work; do
  [ -n "${!var:-}" ] || fail "--${var//_/-} is missing"
done

mkdir -p "$work"
work=$(cd "$work" && pwd)
shots=$work/screenshots
rm -rf "$shots" "$work/server/www"
mkdir -p "$shots"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all
readonly wineserver=/usr/lib/wine/wineserver
wine_run=("$root/scripts/wine-run.sh")
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

xvfb_pid=
server_pid=
stop_all() {
  "$wineserver" -k 2>/dev/null || true
  [ -z "$server_pid" ] || { kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  [ -z "$xvfb_pid" ] || { kill -TERM "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
}
trap stop_all EXIT

# A line from a background program, through a pipe held open for reading
# and writing (so that opening it never blocks); waits at most `seconds`.
# read_line FD SECONDS PATTERN: the first line matching PATTERN.
read_line() {
  local fd=$1 seconds=$2 pattern=$3 line end=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$end" ]; do
    IFS= read -r -t "$((end - SECONDS))" -u "$fd" line || return 1
    [[ $line =~ $pattern ]] && { echo "$line"; return 0; }
  done
  return 1
}

# --- the prefix, booted once, and a display of our own ---
boot_prefix
start_display "$work" || fail "no display"

# The prefix's server for the run, on this display; a clean start.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true
"${wine_run[@]}" --prepare
folder_key='HKCU\SOFTWARE\Velmora Inc.\DownloadPath'
"${wine_run[@]}" reg.exe delete "$folder_key" /f >/dev/null 2>&1 || true
# Last run's game, wherever the launcher put it (drive C is the prefix's).
if [ -f "$work/download-folder" ]; then
  last=$(cat "$work/download-folder")
  [[ $last == "$WINEPREFIX/drive_c/"?* ]] && rm -rf "$last"
fi

# --- the content: skin, signed list, game files and the installer ---
"$skin_maker" --out "$work/skin" >/dev/null
mkfifo "$work/server.fifo" 2>/dev/null || [ -p "$work/server.fifo" ]
exec {server_fd}<>"$work/server.fifo"
"$root/tools/demo_server/demo-server.sh" --dir "$work/server" --port "$port" \
  --sizes 2M,256K,300K --skin "$work/skin/img.zip" --installer "$installer" \
  --sign-key "$sign_key" --sign-tool "$sign_tool" --limit-rate 384k \
  >&"$server_fd" 2>"$work/server.log" &
server_pid=$!
read_line "$server_fd" 60 '^file list: ' >/dev/null ||
  fail "the demo server did not start on port $port (see $work/server.log)"
game=$work/server/www/fullinst
mapfile -t names < <(sed 's|.*/||' "$game/filelist.txt")
[ "${#names[@]}" -ge 3 ] || fail "the file list names ${#names[@]} files"
total=0
for name in "${names[@]}"; do
  total=$((total + $(stat -c %s "$game/$name")))
done
# The window's size text: binary units with two decimals.
total_text=$(awk -v b="$total" 'BEGIN {
  x = b; u = "Bytes"; split("KB MB GB TB", units, " ");
  if (x < 1024) { printf "%.0f Bytes", x; exit }
  for (i = 1; i <= 4; i++) { x /= 1024; if (x < 1024 || i == 4) { printf "%.2f %s", x, units[i]; exit } }
}')

# --- the flow, driven with the mouse ---
echo "LauncherFullFlow: ${#names[@]} files, $total bytes ($total_text), display $DISPLAY, port $port"
# Its output into a file, not a pipe: a launcher left running after a failed
# step holds what it inherited open, and a pipe would never end.
status=0
timeout 200 "${wine_run[@]}" "$driver" "$(winpath "$launcher")" "$(winpath "$shots")" "$title" \
  "$total_text" "${#names[@]}" installer-ran.txt >"$work/driver.out" 2>&1 || status=$?
tr -d '\r' <"$work/driver.out" | tee "$work/driver.log"
[ "$status" -eq 0 ] || fail "the driver failed (exit $status); screenshots so far in $shots"
# The folder the window showed, on drive C of the prefix.
folder_text=$(sed -n 's/^folder: //p' "$work/driver.log")
[[ $folder_text =~ ^[Cc]:[/\\] ]] || fail "the download folder $folder_text is not on drive C"
download=$WINEPREFIX/drive_c/$(echo "${folder_text:3}" | tr '\\' /)
echo "$download" >"$work/download-folder"

# --- what the flow left ---
for name in "${names[@]}"; do
  cmp -s "$game/$name" "$download/$name" || fail "$download/$name differs from the served file"
done
echo "files: ${#names[@]} downloaded byte-identical"
"${wine_run[@]}" reg.exe query "$folder_key" /v "$folder_name" 2>/dev/null | tr -d '\r' |
  grep -qF "$folder_text" || fail "the folder $folder_text is not remembered under $folder_key"
echo "registry: $folder_key\\$folder_name = $folder_text"
[ -f "$download/installer-ran.txt" ] || fail "the installer left no marker"
echo "screenshots in $shots:"
ls "$shots"
