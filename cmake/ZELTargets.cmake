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

# zel_add_library(NAME FOLDERS f... [LIBS l...] [DEFINE macro])
function(zel_add_library name)
  cmake_parse_arguments(ARG "" "DEFINE" "FOLDERS;LIBS" ${ARGN})
  zel_collect_sources(sources ${ARG_FOLDERS})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  add_library(${name} SHARED ${sources})
  foreach(folder IN LISTS ARG_FOLDERS)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/${folder}>)
  endforeach()
  target_include_directories(${name} INTERFACE $<INSTALL_INTERFACE:include/zel>)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINE})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()

# zel_add_tests(NAME FOLDERS f... LIBS l...)
function(zel_add_tests name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LIBS" ${ARGN})
  zel_collect_sources(sources ${ARG_FOLDERS})
  list(FILTER sources INCLUDE REGEX "_test\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests interpose a few platform functions (environment lookup, meta-class retrieval) to
  # count calls; the executable's symbols must therefore be visible to the libraries.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 ENVIRONMENT "ZEL_TEST_BINARY=$<TARGET_FILE:${name}>")
endfunction()
