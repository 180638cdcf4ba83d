# Allocation-failure tests: only the injection build has the counter they
# drive, so they exist only there. Each tests/fault/<area>_test.cpp becomes
# its own program, sharing the helpers in tests/fault/injection.cpp.
if(NOT EDCLEAN_FAULT_INJECTION)
  return()
endif()

# The injection build exports its three hooks as well.
target_compile_definitions(exports_test PRIVATE EDCLEAN_EXPORTS_FAULT_HOOKS)

add_library(edclean_fault_support STATIC ${CMAKE_CURRENT_LIST_DIR}/../fault/injection.cpp)
target_link_libraries(edclean_fault_support PUBLIC edclean_test_support)

file(GLOB _edclean_fault_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../fault/*_test.cpp)
foreach(_src IN LISTS _edclean_fault_tests)
  get_filename_component(_name ${_src} NAME_WE)
  set(_name fault_${_name})
  add_executable(${_name} ${_src})
  target_link_libraries(${_name} PRIVATE edclean_fault_support edclean_protect GTest::gtest_main pthread)
  # A sweep counts a call's allocations twice and must find the same number:
  # tests run beside it (their processes, mounts and namespaces) would change
  # what the call reads, so a sweep runs alone.
  gtest_discover_tests(${_name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
endforeach()
