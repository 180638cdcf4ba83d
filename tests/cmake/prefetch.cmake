# The cache-warming pool of the edclean program, driven directly.
if(NOT TARGET edclean_prefetch)
  return()
endif()
add_executable(prefetch_test ${CMAKE_CURRENT_LIST_DIR}/../pool/prefetch_test.cpp)
target_link_libraries(prefetch_test PRIVATE edclean_prefetch edclean_test_support GTest::gtest_main pthread)
gtest_discover_tests(prefetch_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The program's --threads, end to end.
if(TARGET edclean_cli AND TARGET cli_slow_scan)
  add_executable(cli_threads_test ${CMAKE_CURRENT_LIST_DIR}/../cli/threads_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/../cli/process.cpp)
  target_link_libraries(cli_threads_test PRIVATE edclean_test_support GTest::gtest_main util pthread)
  target_compile_definitions(cli_threads_test PRIVATE EDCLEAN_CLI="$<TARGET_FILE:edclean_cli>" EDCLEAN_CLI_LIBRARY="$<TARGET_SONAME_FILE:edclean>" EDCLEAN_CLI_PROTECT_LIBRARY="$<TARGET_SONAME_FILE:edclean_protect>"
                                                      EDCLEAN_SLOW_SCAN="$<TARGET_FILE:cli_slow_scan>")
  add_dependencies(cli_threads_test edclean_cli cli_slow_scan)
  gtest_discover_tests(cli_threads_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
