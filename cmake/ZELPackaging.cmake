# Debian packages, built by CPack from the two install components:
# - zel-surfacic-resources (component runtime): the three libraries, zelsettings with its manual
#   page and bash completion, and the empty admin folders /etc/zel/settings and the mandatory
#   folder, owned by root, mode 0755, so that an administrator only drops files into them;
# - zel-surfacic-resources-dev (component development): the headers, the CMake package and the
#   pkg-config files, tied to the runtime package of the same version.
# dpkg-shlibdeps works out what the runtime package needs of the system (libc, libstdc++, ...).
#   cpack --config build/default/CPackConfig.cmake -B build/packages
include(GNUInstallDirs)

set(ZEL_PACKAGE_CONTACT "ZEL settings maintainers <zel-settings@example.org>"
    CACHE STRING "Maintainer field of the Debian packages (name <address>)")

# The folders the library reads admin files from. They are absolute, so only a component
# installation makes them (CPack's, into its staging tree): `cmake --install` into a prefix
# leaves the machine's /etc alone.
set(zel_admin_folders /etc/zel/settings)
if(ZEL_MANDATORY_SETTINGS_DIR)
  list(APPEND zel_admin_folders ${ZEL_MANDATORY_SETTINGS_DIR})
else()
  list(APPEND zel_admin_folders /etc/zel/mandatory)
endif()
foreach(folder IN LISTS zel_admin_folders)
  install(DIRECTORY DESTINATION ${folder} COMPONENT runtime EXCLUDE_FROM_ALL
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
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zel-surfacic-resources)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A description's first line is the package's summary.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Settings and feature switches of the surface-design workbench
The shared libraries ZELSurfacicResourcesInit, ZELSystem and ZELInteractiveInterfaces: the
persistent, layered settings of the workbench with administrator values and locks, and its
feature switches. zelsettings reads, changes and explains every setting. Administrators put
their files in ${zel_admin_folder_text}.")
# The package declares its libraries (a shlibs file, exact version), so that dpkg-shlibdeps
# resolves them for the tool here and for packages built against them.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME zel-surfacic-resources-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Headers, CMake package and pkg-config files of the workbench's settings libraries
What a module of the workbench builds against: the public headers under /usr/include/zel, the
CMake package ZELSurfacicResources (targets ZEL::SurfacicResourcesInit, ZEL::System,
ZEL::InteractiveInterfaces) and one pkg-config file per library.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

include(CPack)
