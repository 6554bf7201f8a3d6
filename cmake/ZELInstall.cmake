# Installation: public headers under include/zel/, the three shared libraries with their
# version and SONAME, the CMake package ZELSurfacicResources (targets ZEL::System,
# ZEL::InteractiveInterfaces, ZEL::SurfacicResourcesInit) and one pkg-config file per library.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zel)
set(ZEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZELSurfacicResources)

# Public headers are the ZEL*.h files of each library's folders; lower_snake_case headers
# are internal and stay in the source tree.
function(zel_install_library target export_name)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(headers)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/ZEL*.h)
    list(APPEND headers ${found})
  endforeach()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${target} EXPORT ZELSurfacicResourcesTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  install(FILES ${headers} DESTINATION ${ZEL_INSTALL_INCLUDEDIR} COMPONENT development)
endfunction()

zel_install_library(ZELSystem System FOLDERS platform platform/objects platform/repository)
zel_install_library(ZELInteractiveInterfaces InteractiveInterfaces FOLDERS interactive)
zel_install_library(ZELSurfacicResourcesInit SurfacicResourcesInit FOLDERS settings switches)

install(EXPORT ZELSurfacicResourcesTargets NAMESPACE ZEL:: DESTINATION ${ZEL_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/ZELSurfacicResourcesConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfig.cmake
                              INSTALL_DESTINATION ${ZEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfig.cmake
              ${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfigVersion.cmake
        DESTINATION ${ZEL_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: name, description, the libraries it needs. The files find their prefix from
# where they are installed, so that any --prefix given to cmake --install works.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
function(zel_pkg_config name description requires)
  set(ZEL_PC_NAME ${name})
  set(ZEL_PC_DESCRIPTION ${description})
  set(ZEL_PC_REQUIRES ${requires})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/zel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endfunction()
zel_pkg_config(ZELSystem "Object platform and persistent layered settings repository" "")
zel_pkg_config(ZELInteractiveInterfaces "Interactive-interfaces user-interface levels" "ZELSystem")
zel_pkg_config(ZELSurfacicResourcesInit "Settings and feature switches of the surface-design workbench"
               "ZELSystem ZELInteractiveInterfaces")
