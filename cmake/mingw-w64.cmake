# Toolchain for the Windows build: 64-bit Windows programs cross-compiled with
# mingw-w64 and run (tests, try_run) under Wine.
#
#   scripts/windows-deps.sh          # once: the Windows dependencies, cached
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# A host project that builds against the library passes this file the same way.
# The dependencies (static OpenSSL, libarchive, liblzma, minizip, googletest)
# are found by themselves: $TVX_WINDOWS_DEPS, else the machine's cache that
# scripts/windows-deps.sh fills, else the user's cache.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TVX_MINGW_HOST x86_64-w64-mingw32)
# The posix-thread compilers: the win32-thread ones of Debian 12 have no
# std::thread or std::mutex.
set(CMAKE_C_COMPILER ${TVX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TVX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${TVX_MINGW_HOST}-windres)

# The prefix of the Windows dependencies: $TVX_WINDOWS_DEPS, else the one this
# build folder was configured with (so that a later run of cmake, such as the
# build's own after a CMakeLists.txt changed, needs no environment), else
# where scripts/windows-deps.sh places it. Kept as found, not resolved, so
# that a rebuild of the dependencies behind "current" is taken up.
set(tvx_deps_candidates)
if(DEFINED ENV{TVX_WINDOWS_DEPS} AND NOT "$ENV{TVX_WINDOWS_DEPS}" STREQUAL "")
  list(APPEND tvx_deps_candidates "$ENV{TVX_WINDOWS_DEPS}")
elseif(DEFINED CACHE{TVX_WINDOWS_DEPS} AND NOT "$CACHE{TVX_WINDOWS_DEPS}" STREQUAL "")
  list(APPEND tvx_deps_candidates "$CACHE{TVX_WINDOWS_DEPS}")
else()
  list(APPEND tvx_deps_candidates /var/cache/tvx-windows-deps/current)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    list(APPEND tvx_deps_candidates "$ENV{XDG_CACHE_HOME}/tvx-windows-deps/current")
  elseif(DEFINED ENV{HOME})
    list(APPEND tvx_deps_candidates "$ENV{HOME}/.cache/tvx-windows-deps/current")
  endif()
endif()
set(tvx_deps_found "")
foreach(tvx_candidate IN LISTS tvx_deps_candidates)
  # "versions" is written last, when a build of the dependencies completed.
  if(EXISTS "${tvx_candidate}/versions")
    set(tvx_deps_found "${tvx_candidate}")
    break()
  endif()
endforeach()
if(tvx_deps_found STREQUAL "")
  string(REPLACE ";" ", " tvx_deps_looked "${tvx_deps_candidates}")
  message(FATAL_ERROR "No Windows dependencies (looked in ${tvx_deps_looked}): run "
                      "scripts/windows-deps.sh first, or set TVX_WINDOWS_DEPS to its prefix")
endif()
set(TVX_WINDOWS_DEPS "${tvx_deps_found}" CACHE PATH
    "Prefix of the Windows dependencies (scripts/windows-deps.sh)" FORCE)
# The compiler checks' own projects find the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TVX_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TVX_MINGW_HOST} ${TVX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# googletest's package files.
list(APPEND CMAKE_PREFIX_PATH ${TVX_WINDOWS_DEPS})

# OpenSSL: the static libraries of the prefix (FindOpenSSL then adds the
# Windows libraries they call).
set(OPENSSL_ROOT_DIR ${TVX_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)
# zlib: the static library of libz-mingw-w64-dev, not its import library, so
# that no DLL has to travel with a program.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${TVX_MINGW_HOST}/lib/libz.a)
set(ZLIB_INCLUDE_DIR /usr/${TVX_MINGW_HOST}/include)

# pkg-config sees the prefix's modules (minizip, libarchive) and none of the
# build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${TVX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static programs: under Wine (and on a player's machine) no runtime DLL of the
# compiler (libgcc, libstdc++, winpthread) has to be found, or Wine ends the
# program with 53 and no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Programs built here (tests, gtest's discovery, try_run) run under Wine, in
# the test run's WINEPREFIX when it sets one, else in a prefix of the build
# folder that the runner makes and boots on first use.
get_filename_component(tvx_toolchain_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${tvx_toolchain_root}/scripts/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wineprefix")
