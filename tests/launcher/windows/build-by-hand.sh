#!/bin/sh
# Builds the Windows window's programs by hand with the cross compiler, from
# the window's own files and the built-in pictures, nothing of the library
# (for use before the Windows build of the whole tree links):
#   tests/launcher/windows/build-by-hand.sh OUT_DIR [GTEST_OBJ_DIR]
# always tvx-view-screenshots.exe; with GTEST_OBJ_DIR (gtest-all.o and
# gtest_main.o built with the same compiler) also tvx-win32-view-tests.exe.
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:?usage: build-by-hand.sh OUT_DIR [GTEST_OBJ_DIR]}
gtest=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)
cxx=x86_64-w64-mingw32-g++-posix
flags="-std=c++20 -O1 -I$root -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DUNICODE -D_UNICODE -Wall -Wextra -Werror"
libs="-lgdiplus -lmsimg32 -lcomctl32 -lshlwapi -lshell32 -lole32 -luuid -lgdi32 -luser32"
(cd "$root/launcher/resources" && x86_64-w64-mingw32-windres launcher.rc -O coff -o "$out/launcher_res.o")

# compile SRC [EXTRA_FLAGS]: echoes the object, rebuilt when anything is newer.
compile() {
  obj="$out/$(basename "$1" .cpp).o"
  if [ ! -f "$obj" ] || [ "$1" -nt "$obj" ] || [ -n "$(find "$root/launcher" -name '*.h' -newer "$obj")" ]; then
    $cxx $flags $2 -c "$1" -o "$obj" >&2
  fi
  echo "$obj"
}

view=""
for src in $(ls "$root"/launcher/*/windows/*.cpp | grep -v -e WindowViewFactory.cpp -e CFolderChooser.cpp); do
  view="$view $(compile "$src")"
done
$cxx -static -o "$out/tvx-view-screenshots.exe" $view \
  "$(compile "$root/tests/launcher/windows/programs/ViewScreenshots.cpp")" "$out/launcher_res.o" $libs
echo "$out/tvx-view-screenshots.exe"
if [ -n "$gtest" ]; then
  test_obj=$(compile "$root/tests/launcher/windows/Win32ViewTest.cpp" "-I/usr/src/googletest/googletest/include")
  $cxx -static -o "$out/tvx-win32-view-tests.exe" $view "$test_obj" "$gtest/gtest-all.o" \
    "$gtest/gtest_main.o" "$out/launcher_res.o" $libs
  echo "$out/tvx-win32-view-tests.exe"
fi
