# Debian packages, built by CPack from the install components, split as Debian's policy asks:
# - libzelsystem1, libzelinteractiveinterfaces1, libzelsurfacicresourcesinit1 (components system,
#   interactive, surfacic): each shared library alone in a package named after its SONAME, in the
#   multiarch folder, with its shlibs entry and the ldconfig trigger;
# - zel-surfacic-resources (component tool): zelsettings with its manual page and bash completion,
#   and the empty admin folders (the default one and the mandatory one), owned by root, mode
#   0755, so that an administrator only drops files into them; what every workstation installs;
# - libzelsurfacicresources-dev (component development): the headers, the CMake package, the
#   pkg-config files and the libraries' names for the linker.
# Each carries the machine-readable copyright file and the changelog (packaging/). The packages of
# one build depend on each other at exactly their version; dpkg-shlibdeps works out what they need
# of the system (libc, libstdc++, ...).
#   cpack --config build/default/CPackConfig.cmake -B build/packages
include(GNUInstallDirs)

set(ZEL_PACKAGE_CONTACT "ZEL settings maintainers <zel-settings@example.org>"
    CACHE STRING "Maintainer field of the Debian packages (name <address>)")
# The Debian revision: a new one for each new packaging of the same upstream version. The top
# entry of packaging/changelog names the version that the packages get.
set(ZEL_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages")
set(zel_package_version ${PROJECT_VERSION}-${ZEL_PACKAGE_REVISION})

# The folders the library reads admin files from. They are absolute, so only a component
# installation makes them (CPack's, into its staging tree): `cmake --install` into a prefix
# leaves the machine's /etc alone.
set(zel_admin_folders ${ZEL_DEFAULT_ADMIN_SETTINGS_DIR} ${ZEL_MANDATORY_SETTINGS_DIR})
foreach(folder IN LISTS zel_admin_folders)
  install(DIRECTORY DESTINATION ${folder} COMPONENT tool EXCLUDE_FROM_ALL
          DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
endforeach()
list(JOIN zel_admin_folders " and " zel_admin_folder_text)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zel-surfacic-resources)
set(CPACK_PACKAGE_CONTACT "${ZEL_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Every folder of the packages is 0755, whatever the umask of whoever runs cpack.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ZELPackageFolders.cmake)
# What CPack's generator cannot say: the ldconfig trigger and Multi-Arch of the library packages.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ZELPackageControl.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEL_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# dpkg-shlibdeps finds the project's own libraries in the build tree; their packages are named
# here instead (exact version), since no installed package provides them yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/platform ${PROJECT_BINARY_DIR}/interactive
                                                ${PROJECT_BINARY_DIR}/settings)

# The changelog as Debian keeps it, compressed the same at every build, and the copyright file:
# in /usr/share/doc/<package> of each package (only there: a prefix installation leaves them).
set(zel_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${zel_changelog} COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip
                           ${PROJECT_SOURCE_DIR}/packaging/changelog ${zel_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(zel_package_changelog ALL DEPENDS ${zel_changelog})

# zel_package(COMPONENT NAME SECTION summary description [DEPENDS component...])
# Names a component's package and says what it holds; DEPENDS ties it to other packages of this
# build at exactly this version.
set(zel_packaged_components)
function(zel_package component name section summary description)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  string(TOUPPER ${component} id)
  set(CPACK_DEBIAN_${id}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${id}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${id}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${id}_DEPENDS ${ARG_DEPENDS} PARENT_SCOPE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${zel_changelog} DESTINATION share/doc/${name}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(zel_packaged_components ${zel_packaged_components} ${component} PARENT_SCOPE)
endfunction()

# Each library package declares its library (a shlibs file, exact version), so that
# dpkg-shlibdeps resolves it for packages built against it.
set(shared_library_note "One of the libraries of the surface-design workbench's settings: layered,\npersistent settings with administrator values and locks, feature switches.")
zel_package(system libzelsystem${PROJECT_VERSION_MAJOR} libs "Object platform and settings repository library"
            "${shared_library_note}\nlibZELSystem holds the object platform (objects, change events, strings)\nand the settings repository: its file format, layers, locks and saves.")
zel_package(interactive libzelinteractiveinterfaces${PROJECT_VERSION_MAJOR} libs
            "User-interface levels library of the workbench"
            "${shared_library_note}\nlibZELInteractiveInterfaces answers the user-interface levels that two\nfeature switches ask."
            DEPENDS system)
zel_package(surfacic libzelsurfacicresourcesinit${PROJECT_VERSION_MAJOR} libs
            "Settings and feature switches library of the workbench"
            "${shared_library_note}\nlibZELSurfacicResourcesInit holds the settings controller ZELHVLSettings\nand the switches ZELSrmEnvValueManager."
            DEPENDS system interactive)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # for the packages that hold a library
zel_package(tool zel-surfacic-resources admin "Settings tool and admin folders of the workbench"
            "zelsettings reads, changes and explains every setting of the surface-design\nworkbench, and edits the administrators' files. Administrators put their\nfiles in ${zel_admin_folder_text}."
            DEPENDS system interactive surfacic)
zel_package(development libzelsurfacicresources-dev libdevel "Development files of the workbench's settings libraries"
            "What a module of the workbench builds against: the public headers under\n/usr/include/zel, the CMake package ZELSurfacicResources (targets\nZEL::SurfacicResourcesInit, ZEL::System, ZEL::InteractiveInterfaces) and one\npkg-config file per library."
            DEPENDS system interactive surfacic)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkg-config")
# It takes over the headers of the development package before the split.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_BREAKS "zel-surfacic-resources-dev (<< ${zel_package_version})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_REPLACES "zel-surfacic-resources-dev (<< ${zel_package_version})")
set(CPACK_COMPONENTS_ALL ${zel_packaged_components})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

include(CPack)
