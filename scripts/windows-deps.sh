#!/usr/bin/env bash
# Builds, or restores from the machine's cache, what the Windows build needs
# and Debian does not package for Windows: static OpenSSL, liblzma,
# libarchive, minizip and googletest, each from Debian's own source package
# and cross-compiled with mingw-w64. Installs the cross compilers and Wine
# when they are missing.
#
# The result is installed below one prefix, kept in the cache under a key made
# of the source versions and the compiler's version, so that a machine pays for
# the build once. The prefix of the last good build is also reachable as
# "current" in the cache, which cmake/mingw-w64.cmake finds by itself.
#
#   scripts/windows-deps.sh            build or restore; prints the prefix
#   TVX_WINDOWS_DEPS_CACHE=DIR ...     another cache folder
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # the posix-thread compilers: the win32-thread ones have no std::thread
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # Windows programs and tests run under Wine; the launcher's window under Xvfb
  wine64 xvfb
  # setup programs for players
  nsis
  # unpacking source packages
  dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # To standard error: standard output carries the prefix alone.
  "${sudo_cmd[@]}" apt-get update -q >&2
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

readonly host=x86_64-w64-mingw32
readonly cc=$host-gcc-posix cxx=$host-g++-posix
jobs=$(nproc)

cache=${TVX_WINDOWS_DEPS_CACHE:-/var/cache/tvx-windows-deps}
if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/tvx-windows-deps
  mkdir -p "$cache"
fi

# Debian's source packages through a private source list and lists folder, so
# the system's own package lists stay as they are.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial"
sources=$apt_dir/sources.list
{
  echo "deb-src http://deb.debian.org/debian bookworm main"
  echo "deb-src http://deb.debian.org/debian bookworm-updates main"
  echo "deb-src http://deb.debian.org/debian-security bookworm-security main"
} >"$sources"
apt_opts=(-o "Dir::Etc::SourceList=$sources" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$apt_dir/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)

source_packages=(openssl xz-utils libarchive zlib googletest)
sources_dir=$cache/sources
mkdir -p "$sources_dir"
key_text=$($cxx --version | head -n 1)
versions=()
# The newest version of each source package that the mirror serves in full
# (a security update's sources may lag behind its lists); downloads already
# in the cache are not fetched again.
if apt-get -q "${apt_opts[@]}" update >"$apt_dir/update.log" 2>&1; then
  for p in "${source_packages[@]}"; do
    chosen=''
    for v in $(apt-cache "${apt_opts[@]}" showsrc "$p" | sed -n 's/^Version: //p' | sort -rV | uniq); do
      if (cd "$sources_dir" && apt-get -q "${apt_opts[@]}" source --download-only "$p=$v") \
        >"$apt_dir/$p.fetch.log" 2>&1; then
        chosen=$v
        break
      fi
    done
    [ -n "$chosen" ] || { cat "$apt_dir/$p.fetch.log" >&2; echo "windows-deps: no source of $p" >&2; exit 1; }
    versions+=("$p=$chosen")
  done
elif [ -e "$cache/current/versions" ]; then
  # No network: what was built last serves.
  echo "windows-deps: the source lists could not be fetched; using $cache/current" >&2
  readlink -f "$cache/current"
  exit 0
else
  cat "$apt_dir/update.log" >&2
  exit 1
fi
key_text+=" ${versions[*]} recipe=$(sha256sum "$0" | cut -c1-16)"
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/$key

if [ -e "$prefix/versions" ]; then
  ln -sfn "$key" "$cache/current"
  echo "$prefix"
  exit 0
fi

echo "windows-deps: building ${versions[*]} with $($cxx --version | head -n 1) into $prefix" >&2
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"

version_of() {
  local p
  for p in "${versions[@]}"; do [ "${p%%=*}" = "$1" ] && echo "${p#*=}"; done
}
# Unpacks a fetched source package (with Debian's patches applied) and names
# its folder.
fetch() {
  local package=$1 version
  version=$(version_of "$package")
  version=${version#*:}
  dpkg-source -x "$sources_dir/${package}_$version.dsc" "$work/$package" >"$work/$package.unpack.log" 2>&1 ||
    { cat "$work/$package.unpack.log" >&2; exit 1; }
  echo "$work/$package"
}

# A check that runs a program answers "no" (/bin/false as the emulator):
# CMake 3.25 crashes on such a check when it cannot run the program, and the
# only one met (libarchive's ZLIB_WINAPI) is indeed "no" for mingw's zlib.
cmake_cross=(-G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx
  -DCMAKE_RC_COMPILER=$host-windres "-DCMAKE_FIND_ROOT_PATH=/usr/$host;$prefix"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CROSSCOMPILING_EMULATOR=/bin/false
  "-DCMAKE_INSTALL_PREFIX=$prefix" -DBUILD_SHARED_LIBS=OFF)

log() { echo "windows-deps: $*" >&2; }

# OpenSSL: libcrypto and libssl only.
src=$(fetch openssl)
log "openssl in $src"
(cd "$src" && ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$host- \
  CC=gcc-posix CXX=g++-posix --prefix="$prefix" --libdir=lib >"$work/openssl.log" 2>&1 &&
  make -j"$jobs" build_libs >>"$work/openssl.log" 2>&1 && make install_dev >>"$work/openssl.log" 2>&1) ||
  { tail -n 40 "$work/openssl.log" >&2; exit 1; }

# liblzma (libarchive's 7z reader needs LZMA and LZMA2).
src=$(fetch xz-utils)
log "liblzma in $src"
cmake -S "$src" -B "$work/xz-build" "${cmake_cross[@]}" >"$work/xz.log" 2>&1 &&
  cmake --build "$work/xz-build" -j "$jobs" --target liblzma >>"$work/xz.log" 2>&1 ||
  { tail -n 40 "$work/xz.log" >&2; exit 1; }
cp "$work/xz-build/liblzma.a" "$prefix/lib/"
cp -r "$src/src/liblzma/api/lzma" "$src/src/liblzma/api/lzma.h" "$prefix/include/"

# libarchive: the reader with zlib and liblzma, nothing else.
src=$(fetch libarchive)
log "libarchive in $src"
off=()
for option in OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX PCRE2POSIX \
  LibGCC CNG TAR CPIO CAT XATTR ACL ICONV TEST COVERAGE INSTALL WERROR; do
  off+=("-DENABLE_$option=OFF")
done
cmake -S "$src" -B "$work/archive-build" "${cmake_cross[@]}" "${off[@]}" -DENABLE_ZLIB=ON -DENABLE_LZMA=ON \
  -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include" \
  -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$prefix/include" \
  -DCMAKE_C_FLAGS="-DLZMA_API_STATIC" >"$work/archive.log" 2>&1 &&
  cmake --build "$work/archive-build" -j "$jobs" --target archive_static >>"$work/archive.log" 2>&1 ||
  { tail -n 40 "$work/archive.log" >&2; exit 1; }
cp "$work/archive-build/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libarchive.pc" <<EOF
prefix=$prefix
Name: libarchive
Description: libarchive (static, reader with zlib and liblzma)
Version: $(version_of libarchive)
Cflags: -I\${prefix}/include -DLIBARCHIVE_STATIC
Libs: \${prefix}/lib/libarchive.a \${prefix}/lib/liblzma.a /usr/$host/lib/libz.a -lbcrypt
EOF

# minizip: zlib's contrib/minizip reader with the Win32 file functions.
src=$(fetch zlib)
log "minizip in $src"
mkdir -p "$work/minizip" "$prefix/include/minizip"
for f in unzip ioapi iowin32; do
  $cc -O2 -DUSE_FILE32API -I"/usr/$host/include" -c "$src/contrib/minizip/$f.c" -o "$work/minizip/$f.o"
done
$host-ar rcs "$prefix/lib/libminizip.a" "$work"/minizip/*.o
cp "$src/contrib/minizip/"{unzip.h,ioapi.h,iowin32.h} "$prefix/include/minizip/"
cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF
prefix=$prefix
Name: minizip
Description: zlib's minizip reader (static)
Version: $(version_of zlib)
Cflags: -I\${prefix}/include -I\${prefix}/include/minizip
Libs: \${prefix}/lib/libminizip.a /usr/$host/lib/libz.a
EOF

# googletest and googlemock.
src=$(fetch googletest)
log "googletest in $src"
cmake -S "$src" -B "$work/gtest-build" "${cmake_cross[@]}" -Dgtest_disable_pthreads=OFF >"$work/gtest.log" 2>&1 &&
  cmake --build "$work/gtest-build" -j "$jobs" >>"$work/gtest.log" 2>&1 &&
  cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 ||
  { tail -n 40 "$work/gtest.log" >&2; exit 1; }

printf '%s\n' "$($cxx --version | head -n 1)" "${versions[@]}" >"$prefix/versions"
ln -sfn "$key" "$cache/current"
log "done"
echo "$prefix"
