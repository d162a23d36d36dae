# What the Windows build (cmake/mingw-w64.cmake) makes.
#
# The library, its network stack, their tests and the launcher (its Win32
# window and setup program) build for Windows from the same tree; the Qt
# window, the Debian packaging, the stand-in engine and the development tools
# are Linux programs and are not part of it. The default
# build ("all") makes the targets TVX_WINDOWS_TARGETS names and what they
# link; every other target is still defined and builds by name. LIBRARY (the
# default) is every library target and link check, the library's test
# programs and the Wine checks: every target but those in
# TVX_WINDOWS_NOT_YET, which do not build for Windows yet. ALL is every
# target; a list names exactly its targets. Only test programs the build
# makes register their tests.
#
# tvx_built_here(<target> <var>): whether the default build makes the target.
if(NOT WIN32)
  function(tvx_built_here target var)
    set(${var} TRUE PARENT_SCOPE)
  endfunction()
  function(tvx_windows_limit_build)
  endfunction()
  return()
endif()

set(TVX_WINDOWS_TARGETS "LIBRARY" CACHE STRING
    "Targets the Windows build makes by default (with what they link): LIBRARY, ALL or a list")
# Targets that do not build for Windows yet (none now: add one here rather
# than leave the default build broken).
set(TVX_WINDOWS_NOT_YET "")

function(tvx_built_here target var)
  if(TVX_WINDOWS_TARGETS STREQUAL "ALL" OR target IN_LIST TVX_WINDOWS_TARGETS OR
     (TVX_WINDOWS_TARGETS STREQUAL "LIBRARY" AND NOT target IN_LIST TVX_WINDOWS_NOT_YET))
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# tvx_windows_targets_below(<dir> <var>): every target defined below a folder.
function(tvx_windows_targets_below dir var)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tvx_windows_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Called once every target is defined: leaves out of "all" what is not listed
# and says what the build makes. A folder's link check (<name>_links) follows
# its folder.
function(tvx_windows_limit_build)
  tvx_windows_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(built)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    set(subject ${target})
    if(target MATCHES "^(.+)_links$" AND TARGET ${CMAKE_MATCH_1})
      set(subject ${CMAKE_MATCH_1})
    endif()
    tvx_built_here(${subject} listed)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(listed AND NOT excluded)
      list(APPEND built ${target})
    else()
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  list(SORT built)
  list(JOIN built " " built_text)
  message(STATUS "Windows build: makes ${built_text} (and what they link); "
                 "TVX_WINDOWS_TARGETS turns on more")
  file(WRITE ${CMAKE_BINARY_DIR}/windows-targets.txt "${built_text}\n")
endfunction()
