# Shared helpers: a library is every non-test source of its folders; a test binary is every
# *_test.cpp of its folders. Each test case runs in its own process under ctest, so tests of
# process-wide state (the shared controller, cached switches, the environment) start fresh.

include(${CMAKE_CURRENT_LIST_DIR}/ZELSeamScan.cmake)

function(zel_collect_sources out)
  set(result)
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The conversion warnings (ZEL_CONVERSION_WARNINGS) for a target of shipped code: the libraries
# and the tool.
function(zel_strict_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${ZEL_CONVERSION_WARNINGS})
  endforeach()
endfunction()

# zel_add_library(NAME FOLDERS f... [LIBS l...] [DEFINE macro] [EXCLUDE file...] [SEAMS file...])
# The shipped library NAME and, where tests are built, its test build NAME_seamed: the same
# sources compiled again with ZEL_TEST_SEAMS (test_seam_points.h), with the test library's side
# of the seams (SEAMS, from testing/seams/), linked to the test builds of LIBS, exporting the
# test library too. Made where tests or benchmarks are built (ZEL_TEST_BUILDS), never installed
# nor packaged; the tests, the tool's test build and the benchmarks that open repositories of
# their own link it instead of NAME.
# The sources that reach no seam (cmake/ZELSeamScan.cmake) compile the same for both: they are
# compiled once, as NAME_objects, whose objects both link; the others are compiled for each.
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "DEFINE" "FOLDERS;LIBS;EXCLUDE;SEAMS" ${ARGN})
  zel_collect_sources(sources ${ARG_FOLDERS})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${excluded})
  endforeach()
  set(shared)
  set(twice ${sources})
  if(ZEL_TEST_BUILDS)
    zel_split_by_seams(shared twice reached ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated ${sources})
  endif()
  set(objects)
  if(shared)
    add_library(${name}_objects OBJECT ${shared})
    zel_strict_warnings(${name}_objects)
    foreach(folder IN LISTS ARG_FOLDERS)
      target_include_directories(${name}_objects PRIVATE ${PROJECT_SOURCE_DIR}/${folder})
    endforeach()
    # As CMake defines it for the shared library itself: the objects compile exactly as they did there.
    target_compile_definitions(${name}_objects PRIVATE ${ARG_DEFINE} ${name}_EXPORTS)
    target_compile_features(${name}_objects PRIVATE cxx_std_20)
    # The shipped libraries' headers alone: nothing of the test builds reaches these objects.
    target_link_libraries(${name}_objects PRIVATE ${ARG_LIBS})
    set(objects $<TARGET_OBJECTS:${name}_objects>)
    zel_watch_seams(${name} "${shared}" "${reached}")
  endif()
  add_library(${name} SHARED ${twice} ${objects})
  zel_library_properties(${name} "${ARG_FOLDERS}" "${ARG_DEFINE}" ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:include/zel>)
  if(NOT ZEL_TEST_BUILDS)
    return()
  endif()
  add_library(${name}_seamed SHARED ${twice} ${objects} ${ARG_SEAMS})
  zel_library_properties(${name}_seamed "${ARG_FOLDERS}" "${ARG_DEFINE}" ${ZEL_SEAMED_EXPORTS})
  set_target_properties(${name}_seamed PROPERTIES OUTPUT_NAME ${name}-seamed)
  # Every user of a test build is built as a test: it sees the seams' declarations.
  target_compile_definitions(${name}_seamed PUBLIC ZEL_TEST_SEAMS=1)
  target_include_directories(${name}_seamed PUBLIC ${PROJECT_SOURCE_DIR}/testing/seams)
  foreach(lib IN LISTS ARG_LIBS)
    target_link_libraries(${name}_seamed PUBLIC ${lib}_seamed)
  endforeach()
endfunction()

# What a library and its test build share: warnings, include folders, the export list, versions.
function(zel_library_properties target folders define exports)
  zel_strict_warnings(${target})
  foreach(folder IN LISTS folders)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/${folder}>)
  endforeach()
  target_compile_definitions(${target} PRIVATE ${define})
  # The public headers need C++20 (ZELSettingKey.h computes hashes while compiling): a minimum
  # that every consumer of the target inherits, so that it needs to set no standard itself.
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
  # Installed, the libraries find each other beside themselves, wherever the prefix is.
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             INSTALL_RPATH "$ORIGIN")
endfunction()

# The libraries' test builds export the test library as well: the shipped list, and zel::testing
# and zel::seams.
if(ZEL_TEST_BUILDS)
  file(READ ${PROJECT_SOURCE_DIR}/cmake/exports.map zel_exports)
  string(REPLACE "extern \"C++\" {" "extern \"C++\" {\n      zel::testing::*;\n      zel::seams::*;" zel_exports
                 "${zel_exports}")
  set(ZEL_SEAMED_EXPORTS ${PROJECT_BINARY_DIR}/generated/exports_seamed.map)
  file(WRITE ${ZEL_SEAMED_EXPORTS} "${zel_exports}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
endif()

# Compiles target against the public headers of libraries without linking them, so that one
# set of objects links either with the shipped libraries or with their test builds.
function(zel_use_headers target)
  foreach(lib IN LISTS ARGN)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_compile_features(${target} PRIVATE cxx_std_20)
endfunction()

# The test build of each library given that has one, else the library itself.
function(zel_test_builds out)
  set(result)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib}_seamed)
      list(APPEND result ${lib}_seamed)
    else()
      list(APPEND result ${lib})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Test code: compiled with ZEL_TEST_CODE_FLAGS too.
function(zel_test_code)
  separate_arguments(flags UNIX_COMMAND "${ZEL_TEST_CODE_FLAGS}")
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${flags})
  endforeach()
endfunction()

# zel_add_tests(NAME FOLDERS f... LIBS l... [PATTERN regex])
# Tests of a library's internal pieces are named *_core_test.cpp and link those pieces
# statically; every other *_test.cpp tests the shared libraries through their interface, in
# their test builds.
function(zel_add_tests name)
  cmake_parse_arguments(ARG "" "PATTERN" "FOLDERS;LIBS" ${ARGN})
  zel_collect_sources(sources ${ARG_FOLDERS})
  if(ARG_PATTERN)
    list(FILTER sources INCLUDE REGEX "${ARG_PATTERN}")
  else()
    list(FILTER sources INCLUDE REGEX "_test\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "_core_test\\.cpp$")
  endif()
  if(ZEL_ONLY_THREADED_TESTS)
    # The sources that start threads, and the test sources that define what their headers declare
    # (probes.h is defined in probes_test.cpp).
    set(threaded)
    foreach(source IN LISTS sources)
      file(READ ${source} text)
      if(text MATCHES "std::thread|std::jthread|pthread_create|std::async")
        list(APPEND threaded ${source})
        string(REGEX MATCHALL "#include \"[^\"/]+\\.h\"" includes "${text}")
        foreach(include IN LISTS includes)
          string(REGEX REPLACE "#include \"([^\"]+)\\.h\"" "\\1_test.cpp" support "${include}")
          foreach(candidate IN LISTS sources)
            if(candidate MATCHES "/${support}$")
              list(APPEND threaded ${candidate})
            endif()
          endforeach()
        endforeach()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES threaded)
    set(sources ${threaded})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  zel_test_code(${name})
  zel_test_builds(libs ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE ${libs} zel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests interpose a few platform functions (environment lookup, meta-class retrieval) to
  # count calls; the executable's symbols must therefore be visible to the libraries.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ZEL_TEST_TIMEOUT} ENVIRONMENT "ZEL_TEST_BINARY=$<TARGET_FILE:${name}>")
endfunction()

# The build's check that the objects NAME_objects shares between a library and its test build
# still reach no seam: an edit that makes one of them reach test_seam_points.h would otherwise
# leave the test build without that seam until the next configuration. It runs whenever a file
# they reach changes, fails naming the source, and has the next build configure afresh.
function(zel_watch_seams name shared reached)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_objects.sources)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_objects.seams-checked)
  set(again ${PROJECT_BINARY_DIR}/generated/seams-changed)
  file(WRITE ${list_file} "${shared}")
  if(NOT EXISTS ${again})
    file(WRITE ${again} "")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${again})
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCES=${list_file} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DGENERATED_DIR=${PROJECT_BINARY_DIR}/generated -DRECONFIGURE=${again} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/ZELSeamCheck.cmake
    DEPENDS ${reached} ${PROJECT_SOURCE_DIR}/cmake/ZELSeamCheck.cmake ${PROJECT_SOURCE_DIR}/cmake/ZELSeamScan.cmake
    COMMENT "Checking that the objects ${name} shares with its test build reach no test seam" VERBATIM)
  add_custom_target(${name}_seam_check ALL DEPENDS ${stamp})
endfunction()
