#!/usr/bin/env bash
# Saves the Windows window's screenshots (every state, dialog and message
# box, and the window without a skin) as PNG under Wine and Xvfb:
#
#   ViewScreenshots.sh SKIN_MAKER PROGRAM WORK_DIR
#
# SKIN_MAKER is the Linux tvx-skin-maker (the demo skin's pictures); PROGRAM
# the Windows tvx-view-screenshots. The pictures go to WORK_DIR/screenshots.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
maker=${1:?usage: ViewScreenshots.sh SKIN_MAKER PROGRAM WORK_DIR}
program=${2:?PROGRAM}
work=${3:?WORK_DIR}
mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/screenshots"
"$maker" --out "$work/skin" >/dev/null
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
"$here/OnDisplay.sh" "$work" "$program" "$(winpath "$work/skin/img")" "$(winpath "$work/screenshots")"
echo "screenshots in $work/screenshots:"
ls "$work/screenshots"
