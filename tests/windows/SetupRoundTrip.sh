#!/usr/bin/env bash
# The players' setup program in a Wine prefix: a silent install (/S) puts the
# launcher and its Start-menu shortcut in place and registers the
# uninstaller; a second install over it (an upgrade) keeps the player's
# download folder in the registry; the silent uninstaller removes the files,
# the shortcut and the uninstall entry, and still leaves the folder choice.
#
#   SetupRoundTrip.sh SETUP.exe LAUNCHER.exe GAME_TITLE WINE_RUN [WINE_RUN_ARGS...]
#
# WINE_RUN is the build's emulator (scripts/wine-run.sh --prefix DIR): it
# boots the prefix when new. The installed launcher is not started: with the
# built-in file-list URL unreachable it waits on a message box for a player,
# so it could not end by itself.
set -euo pipefail

setup=${1:?usage: SetupRoundTrip.sh SETUP.exe LAUNCHER.exe GAME_TITLE WINE_RUN [ARGS...]}
built=${2:?}
title=${3:?}
shift 3
run=("$@")
prefix=${WINEPREFIX:-}
# The prefix is the one the emulator names with --prefix, unless the run set
# its own.
if [ -z "$prefix" ] && [ "${run[1]:-}" = --prefix ]; then
  prefix=${run[2]}
fi
[ -n "$prefix" ] || { echo "no Wine prefix" >&2; exit 2; }
export WINEPREFIX=$prefix

fail() { echo "FAIL: $*" >&2; exit 1; }

folder_key='HKCU\SOFTWARE\Velmora Inc.\DownloadPath'
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora.$title"
chosen='D:\Games\halvard2\'

# The player's earlier choice, as the launcher writes it.
"${run[@]}" reg.exe add "$folder_key" /v halvard2 /t REG_SZ /d "$chosen" /f >/dev/null

"${run[@]}" "$setup" /S
users="$prefix/drive_c/users"
exe=$(find "$users" -path "*/AppData/Local/Programs/Velmora/$title/tvx-launcher.exe" | head -n 1)
[ -n "$exe" ] || fail "no tvx-launcher.exe below $users/*/AppData/Local/Programs/Velmora/$title"
install_dir=$(dirname "$exe")
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller in $install_dir"
cmp -s "$exe" "$built" ||
  fail "the installed launcher is not the built one"
shortcut=$(find "$users" -path "*/Start Menu/Programs/$title.lnk" | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut $title.lnk"
"${run[@]}" reg.exe query "$uninstall_key" /v UninstallString >/dev/null ||
  fail "no uninstall entry"

# An upgrade in place: the same folder, the choice kept.
"${run[@]}" "$setup" /S
[ -f "$exe" ] || fail "the upgrade lost the launcher"
"${run[@]}" reg.exe query "$folder_key" /v halvard2 | grep -qF "$chosen" ||
  fail "the install touched the folder choice"

# The uninstaller copies itself to the temporary folder and returns at once;
# its copy removes the files. Bounded wait for that copy's last step, the
# uninstall entry's removal.
"${run[@]}" "$install_dir/uninstall.exe" /S
for _ in $(seq 1 600); do
  "${run[@]}" reg.exe query "$uninstall_key" >/dev/null 2>&1 || break
  sleep 0.1
done
"${run[@]}" reg.exe query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
[ ! -e "$exe" ] || fail "the launcher is still installed"
[ ! -e "$install_dir/uninstall.exe" ] || fail "the uninstaller is still there"
[ ! -e "$install_dir" ] || fail "the install folder is still there"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
"${run[@]}" reg.exe query "$folder_key" /v halvard2 | grep -qF "$chosen" ||
  fail "the uninstall removed the folder choice"
"${run[@]}" reg.exe delete "$folder_key" /f >/dev/null
echo "setup round trip passed"
