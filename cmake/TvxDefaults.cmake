# Compile settings shared by every target of our own code.

get_filename_component(TVX_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

if(TVX_SANITIZE)
  set(TVX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${TVX_SANITIZE_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  # Invariant checks (util/DebugCheck.h) stay on in the sanitizer build.
  add_compile_definitions(TVX_DCHECKS)
endif()

# tvx_defaults(<target>): warnings (as errors when TVX_WERROR) for our own code.
function(tvx_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(TVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 at -O3 reports -Wrestrict for plain std::string concatenation
    # (GCC bug 105651): keep the warning, do not fail on it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
  if(WIN32)
    # Our Windows code: the lean headers without the min/max macros, the
    # Windows 10 API, and the wide (...W) functions behind the plain names.
    # The thread-safe time functions (localtime_r) the shared code calls,
    # which mingw-w64 maps onto localtime_s; the value is the one its
    # <time.h> would give.
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                                                 UNICODE _UNICODE
                                                 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
  endif()
endfunction()

# tvx_sources(<var> <dir>): every .cpp of a folder and of its sub-folders (a
# subsystem's folders by role), so that adding a file or a role folder to a
# subsystem needs no edit of its build file.
# A source named <Facility>Linux.cpp or <Facility>Windows.cpp (or kept in a
# linux/ or windows/ folder) is built only for that system.
function(tvx_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER found EXCLUDE REGEX "(Linux\\.cpp|/linux/[^/]*)$")
  else()
    list(FILTER found EXCLUDE REGEX "(Windows\\.cpp|/windows/[^/]*)$")
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# tvx_library(<name> <dir>...): a static library of every .cpp below the folders.
# Consumers include our headers from the project root ("platform/Clock.h").
function(tvx_library name)
  set(all)
  foreach(dir ${ARGN})
    tvx_sources(srcs ${dir})
    list(APPEND all ${srcs})
  endforeach()
  if(NOT all)
    # A subsystem whose folder holds no source yet still links as a target.
    set(all ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${all} "")
  endif()
  add_library(${name} STATIC ${all})
  target_include_directories(${name} PUBLIC ${TVX_ROOT})
  tvx_defaults(${name})
endfunction()

# tvx_folder_library(<name> SOURCES <file>... [DEPENDS <target>...]
#                    [PRIVATE_DEPENDS <target>...] [EXCLUDE_FROM_ALL])
# A static library of the sources listed (no glob: a new source is listed in
# its folder's build file), depending on the targets named and on nothing else.
# A static library links whatever it calls only in its host, so each also gets
# <name>_links: a program of all its objects and its declared dependencies
# alone, which fails to link when the folder calls into a target it does not
# declare (a folder above it). The checks are part of the build with
# TVX_LINK_CHECKS (on in the top-level build; a host adding us builds its own).
function(tvx_folder_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tvx_folder_library(${name}): no SOURCES listed")
  endif()
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_library(${name} STATIC ${exclude} ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${TVX_ROOT})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS} PRIVATE ${arg_PRIVATE_DEPENDS})
  tvx_defaults(${name})

  set(main ${CMAKE_BINARY_DIR}/generated/tvx_link_check_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "// Generated: the empty program of the folder link checks.\nint main() { return 0; }\n")
  set(exclude_check ${exclude})
  if(NOT TVX_LINK_CHECKS)
    set(exclude_check EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name}_links ${exclude_check} ${main})
  # Every object of the folder, so that an upward call in any of them is an
  # undefined reference here even when nothing below the folder uses it.
  target_link_libraries(${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
endfunction()
