# zel_add_settings_schema(TARGET FILE [NAMESPACE NAME::SPACE] [HEADER NAME] [COMPONENT COMPONENT]
#                         [NO_INSTALL])
# A module's declaration file (FILE, relative to the current source folder), for TARGET:
# - checked when TARGET builds: a bad line fails the build, named as FILE:LINE: reason;
# - made into a header of typed accessors (HEADER, by default FILE's name with .h added:
#   MyModule.schema.h), which TARGET's sources include by its bare name: one ZELDeclaredSetting
#   constant per key, in the namespace NAMESPACE (by default <module>::settings, the module
#   being the file's .module);
# - installed into share/zel/schemas under the prefix (in COMPONENT when given), where the
#   settings library and zelsettings find the declarations; NO_INSTALL leaves it out.
# zelschema, the program that checks and generates, comes with the package (ZEL::zelschema).
function(zel_add_settings_schema target file)
  cmake_parse_arguments(ARG "NO_INSTALL" "NAMESPACE;HEADER;COMPONENT" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zel_add_settings_schema: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zel_add_settings_schema: ${target} is not a target")
  endif()
  if(NOT TARGET ZEL::zelschema)
    message(FATAL_ERROR "zel_add_settings_schema: the program ZEL::zelschema is missing (find_package(ZELSurfacicResources))")
  endif()
  get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(name "${source}" NAME)
  if(NOT ARG_HEADER)
    set(ARG_HEADER "${name}.h")
  endif()
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/zel_schemas/${target}")
  set(header "${folder}/${ARG_HEADER}")
  set(namespace_option)
  if(ARG_NAMESPACE)
    set(namespace_option --namespace ${ARG_NAMESPACE})
  endif()
  # The project's own build makes the program first; an installed package brings it made.
  set(program ZEL::zelschema)
  get_target_property(built ZEL::zelschema ALIASED_TARGET)
  if(built)
    set(program ${built})
  endif()
  file(MAKE_DIRECTORY "${folder}")
  add_custom_command(OUTPUT "${header}"
                     COMMAND "$<TARGET_FILE:ZEL::zelschema>" header "${source}" --output "${header}" ${namespace_option}
                     DEPENDS "${source}" ${program}
                     COMMENT "Checking ${name} and making its accessors (${ARG_HEADER})" VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PRIVATE "${folder}")
  if(NOT ARG_NO_INSTALL)
    include(GNUInstallDirs)
    set(component)
    if(ARG_COMPONENT)
      set(component COMPONENT ${ARG_COMPONENT})
    endif()
    install(FILES "${source}" DESTINATION "${CMAKE_INSTALL_DATADIR}/zel/schemas" ${component})
  endif()
endfunction()
