# Installation: public headers under include/zel/, the three shared libraries with their
# version and SONAME (each its own install component, packaged on its own), the CMake package
# ZELSurfacicResources (targets ZEL::System, ZEL::InteractiveInterfaces, ZEL::SurfacicResourcesInit,
# the program ZEL::zelschema and the function zel_add_settings_schema) and one pkg-config file
# per library (component development).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zel)
set(ZEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZELSurfacicResources)

# Public headers are the ZEL*.h files of each library's folders; lower_snake_case headers
# are internal and stay in the source tree.
function(zel_install_library target export_name component)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(headers)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/ZEL*.h)
    list(APPEND headers ${found})
  endforeach()
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${target} EXPORT ZELSurfacicResourcesTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${component} NAMELINK_COMPONENT development)
  install(FILES ${headers} DESTINATION ${ZEL_INSTALL_INCLUDEDIR} COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY ZEL_PUBLIC_HEADERS ${headers})  # for the test of what ships
endfunction()

zel_install_library(ZELSystem System system FOLDERS platform platform/objects platform/repository)
zel_install_library(ZELInteractiveInterfaces InteractiveInterfaces interactive FOLDERS interactive)
zel_install_library(ZELSurfacicResourcesInit SurfacicResourcesInit surfacic FOLDERS settings switches)

install(EXPORT ZELSurfacicResourcesTargets NAMESPACE ZEL:: DESTINATION ${ZEL_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/ZELSurfacicResourcesConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfig.cmake
                              INSTALL_DESTINATION ${ZEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfig.cmake
              ${PROJECT_BINARY_DIR}/ZELSurfacicResourcesConfigVersion.cmake ${PROJECT_SOURCE_DIR}/cmake/ZELSettingsSchema.cmake
        DESTINATION ${ZEL_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: name, description, the libraries it needs. The files name their folders through
# ${prefix} and ${libdir}, with the prefix written when they are installed (the --prefix given to
# cmake --install, /usr in the packages): pkg-config then recognises the system's own folders and
# leaves them out of the flags, and a cross build's sysroot applies to them.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}" OR
   IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR, CMAKE_INSTALL_INCLUDEDIR and CMAKE_INSTALL_LIBEXECDIR must be relative to the prefix")
endif()
function(zel_pkg_config name description requires)
  set(ZEL_PC_NAME ${name})
  set(ZEL_PC_DESCRIPTION ${description})
  set(ZEL_PC_REQUIRES ${requires})
  set(ZEL_PC_PREFIX "@ZEL_INSTALL_PREFIX@")  # replaced when installed
  set(template ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  set(installed ${PROJECT_BINARY_DIR}/pkgconfig/installed/${name}.pc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/zel.pc.in ${template} @ONLY)
  install(CODE "
    file(READ \"${template}\" text)
    string(REPLACE \"@ZEL_INSTALL_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    file(WRITE \"${installed}\" \"\${text}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
         FILES \"${installed}\")" COMPONENT development)
endfunction()
zel_pkg_config(ZELSystem "Object platform and persistent layered settings repository" "")
zel_pkg_config(ZELInteractiveInterfaces "Interactive-interfaces user-interface levels" "ZELSystem")
zel_pkg_config(ZELSurfacicResourcesInit "Settings and feature switches of the surface-design workbench"
               "ZELSystem ZELInteractiveInterfaces")
