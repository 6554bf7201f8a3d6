# zel_add_settings_schema as modules use it, from this build installed into a scratch prefix
# (included where the tests are made): prepare once, then each step.
set(zel_function_test ${CMAKE_CURRENT_LIST_DIR}/function_test.sh)
set(zel_function_work ${PROJECT_BINARY_DIR}/tools/zelschema/function_test)
set(zel_function_args ${PROJECT_BINARY_DIR} ${zel_function_work} ${CMAKE_CXX_COMPILER} "${CMAKE_CXX_FLAGS}")
add_test(NAME zel_add_settings_schema.prepare COMMAND ${zel_function_test} prepare ${zel_function_args})
set_tests_properties(zel_add_settings_schema.prepare PROPERTIES FIXTURES_SETUP zel_schema_module TIMEOUT 120)
foreach(step IN ITEMS good bad-line clash wrong-type)
  add_test(NAME zel_add_settings_schema.${step} COMMAND ${zel_function_test} ${step} ${zel_function_args})
  # One build folder: its steps run one at a time.
  set_tests_properties(zel_add_settings_schema.${step} PROPERTIES FIXTURES_REQUIRED zel_schema_module
                       RESOURCE_LOCK zel_schema_module TIMEOUT 300)
endforeach()
