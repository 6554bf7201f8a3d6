# Run by CPack on each package it built (CPACK_PACKAGE_FILES): what its DEB generator cannot say.
# A package with a shared library in the loader's folders gets the ldconfig trigger (Debian
# policy 8.1.1) in place of the postinst and postrm that CPack writes to call ldconfig, and
# Multi-Arch: same, so that the libraries of several architectures install side by side (their
# multiarch folders differ, every other file is the same bytes).
find_program(ZEL_DPKG_DEB dpkg-deb REQUIRED)

# CPack's maintainer scripts for libraries do nothing but call ldconfig; anything else is kept.
function(zel_drop_ldconfig_script script action)
  if(NOT EXISTS "${script}")
    return()
  endif()
  file(READ "${script}" text)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  if(NOT text STREQUAL "#!/bin/sh set -e if [ \"$1\" = \"${action}\" ]; then ldconfig fi ")
    message(FATAL_ERROR "${script} does more than call ldconfig; it was kept, and the package is not finished")
  endif()
  file(REMOVE "${script}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.control-tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${ZEL_DPKG_DEB} --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed (${status})")
  endif()
  file(GLOB libraries LIST_DIRECTORIES false "${tree}/usr/lib/*/lib*.so.*" "${tree}/usr/lib/lib*.so.*")
  if(libraries)
    zel_drop_ldconfig_script("${tree}/DEBIAN/postinst" configure)
    zel_drop_ldconfig_script("${tree}/DEBIAN/postrm" remove)
    file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    file(READ "${tree}/DEBIAN/control" control)
    string(STRIP "${control}" control)
    file(WRITE "${tree}/DEBIAN/control" "${control}\nMulti-Arch: same\n")
    file(CHMOD "${tree}/DEBIAN/triggers" "${tree}/DEBIAN/control" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
                                                                              WORLD_READ)
    execute_process(COMMAND ${ZEL_DPKG_DEB} --root-owner-group -Zgzip --build "${tree}" "${package}"
                    OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${package} failed (${status})")
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
