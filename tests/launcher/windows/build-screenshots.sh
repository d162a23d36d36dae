#!/bin/sh
# Builds tvx-view-screenshots.exe by hand with the cross compiler: the
# window's own files and the built-in pictures, nothing of the library.
#   tests/launcher/windows/build-screenshots.sh OUT_DIR
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:?usage: build-screenshots.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cxx=x86_64-w64-mingw32-g++-posix
flags="-std=c++20 -O1 -I$root -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -Wall -Wextra -Werror"
srcs=$(ls "$root"/launcher/*/windows/*.cpp | grep -v -e WindowViewFactory.cpp -e CFolderChooser.cpp)
(cd "$root/launcher/resources" && x86_64-w64-mingw32-windres launcher.rc -O coff -o "$out/launcher_res.o")
objs=""
for src in $srcs "$root/tests/launcher/windows/ViewScreenshots.cpp"; do
  obj="$out/$(basename "$src" .cpp).o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/launcher" -name '*.h' -newer "$obj")" ]; then
    $cxx $flags -c "$src" -o "$obj"
  fi
  objs="$objs $obj"
done
$cxx -static -o "$out/tvx-view-screenshots.exe" $objs "$out/launcher_res.o" \
  -lgdiplus -lmsimg32 -lcomctl32 -lshlwapi -lshell32 -lole32 -luuid -lgdi32 -luser32
echo "$out/tvx-view-screenshots.exe"
