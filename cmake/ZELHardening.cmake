# The distribution's hardening flags for every binary of the build (ZEL_HARDENING, on by default;
# the sanitizer and fuzz presets turn it off: _FORTIFY_SOURCE hides faults from the sanitizers):
# what dpkg-buildflags adds with DEB_BUILD_MAINT_OPTIONS=hardening=+all over hardening=-all, so
# that the build follows the distribution as it is (_FORTIFY_SOURCE, the stack protector, format
# security, full RELRO with BIND_NOW on Debian 12). Stack-clash protection, which dpkg-buildflags
# gives only from dpkg 1.22 on, is added where it is missing and the compiler has it. Without
# dpkg-buildflags (another distribution) the same set is used as written below.
option(ZEL_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
if(NOT ZEL_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)

# The flags of one dpkg-buildflags variable with hardening=+all that hardening=-all lacks.
function(zel_hardening_flags variable out)
  set(flags)
  foreach(setting IN ITEMS +all -all)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
                            ${ZEL_DPKG_BUILDFLAGS} --get ${variable}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed (${status})")
    endif()
    separate_arguments(value UNIX_COMMAND "${value}")
    set(flags${setting} ${value})
  endforeach()
  list(REMOVE_ITEM flags+all ${flags-all})
  set(${out} ${flags+all} PARENT_SCOPE)
endfunction()

find_program(ZEL_DPKG_BUILDFLAGS dpkg-buildflags)
if(ZEL_DPKG_BUILDFLAGS)
  zel_hardening_flags(CPPFLAGS zel_hardening_cppflags)
  zel_hardening_flags(CXXFLAGS zel_hardening_cxxflags)
  zel_hardening_flags(LDFLAGS zel_hardening_ldflags)
  set(zel_hardening_source "dpkg-buildflags")
else()
  set(zel_hardening_cppflags -D_FORTIFY_SOURCE=2)
  set(zel_hardening_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
  set(zel_hardening_ldflags -Wl,-z,relro -Wl,-z,now)
  set(zel_hardening_source "the project's list (no dpkg-buildflags)")
endif()
if(NOT "-fstack-clash-protection" IN_LIST zel_hardening_cxxflags)
  check_cxx_compiler_flag(-fstack-clash-protection ZEL_HAS_STACK_CLASH_PROTECTION)
  if(ZEL_HAS_STACK_CLASH_PROTECTION)
    list(APPEND zel_hardening_cxxflags -fstack-clash-protection)
  endif()
endif()

add_compile_options(${zel_hardening_cppflags} ${zel_hardening_cxxflags})
add_link_options(${zel_hardening_ldflags})
list(JOIN zel_hardening_cppflags " " cpp)
list(JOIN zel_hardening_cxxflags " " cxx)
list(JOIN zel_hardening_ldflags " " ld)
message(STATUS "Hardening flags from ${zel_hardening_source}: ${cpp} ${cxx}; linker: ${ld}")
