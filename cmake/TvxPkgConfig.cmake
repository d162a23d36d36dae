# tvx_pkg_module(<prefix> <module>): the global imported target
# PkgConfig::<prefix> of a pkg-config module (REQUIRED).
#
# A module may name static archives by their full path in its Libs (the
# Windows dependencies' modules do, so that no import library of a DLL is
# taken by mistake). pkg_check_modules passes those as link options, which
# come before the objects on the command line, where a static link finds
# nothing yet to resolve and drops them. They are moved to the link libraries
# here, ahead of the -l libraries they themselves call.
function(tvx_pkg_module prefix module)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  get_target_property(options PkgConfig::${prefix} INTERFACE_LINK_OPTIONS)
  if(NOT options)
    return()
  endif()
  set(archives ${options})
  list(FILTER archives INCLUDE REGEX "\\.a$")
  if(NOT archives)
    return()
  endif()
  list(FILTER options EXCLUDE REGEX "\\.a$")
  get_target_property(libraries PkgConfig::${prefix} INTERFACE_LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries)
  endif()
  set_property(TARGET PkgConfig::${prefix} PROPERTY INTERFACE_LINK_OPTIONS ${options})
  set_property(TARGET PkgConfig::${prefix} PROPERTY INTERFACE_LINK_LIBRARIES ${archives} ${libraries})
endfunction()
