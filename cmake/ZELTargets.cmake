# Shared helpers: a library is every non-test source of its folders; a test binary is every
# *_test.cpp of its folders. Each test case runs in its own process under ctest, so tests of
# process-wide state (the shared controller, cached switches, the environment) start fresh.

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

# zel_add_library(NAME FOLDERS f... [LIBS l...] [DEFINE macro] [EXCLUDE file...])
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "DEFINE" "FOLDERS;LIBS;EXCLUDE" ${ARGN})
  zel_collect_sources(sources ${ARG_FOLDERS})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${excluded})
  endforeach()
  add_library(${name} SHARED ${sources})
  zel_strict_warnings(${name})
  foreach(folder IN LISTS ARG_FOLDERS)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/${folder}>)
  endforeach()
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:include/zel>)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINE})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  # The public headers need C++20 (ZELSettingKey.h computes hashes while compiling): a minimum
  # that every consumer of the target inherits, so that it needs to set no standard itself.
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  # Installed, the libraries find each other beside themselves, wherever the prefix is.
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                           INSTALL_RPATH "$ORIGIN")
endfunction()

# zel_add_tests(NAME FOLDERS f... LIBS l... [PATTERN regex])
# Tests of a library's internal pieces are named *_core_test.cpp and link those pieces
# statically; every other *_test.cpp tests the shared libraries through their interface.
function(zel_add_tests name)
  cmake_parse_arguments(ARG "" "PATTERN" "FOLDERS;LIBS" ${ARGN})
  zel_collect_sources(sources ${ARG_FOLDERS})
  if(ARG_PATTERN)
    list(FILTER sources INCLUDE REGEX "${ARG_PATTERN}")
  else()
    list(FILTER sources INCLUDE REGEX "_test\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "_core_test\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests interpose a few platform functions (environment lookup, meta-class retrieval) to
  # count calls; the executable's symbols must therefore be visible to the libraries.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ZEL_TEST_TIMEOUT} ENVIRONMENT "ZEL_TEST_BINARY=$<TARGET_FILE:${name}>")
endfunction()
