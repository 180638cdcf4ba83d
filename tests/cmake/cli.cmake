# End-to-end tests of the edclean program, which they run as a child process
# with pipes or on a pseudo-terminal.
if(NOT TARGET edclean_cli)
  return()
endif()
# One program, one source file per area; the journal and the pool bring
# programs of their own.
set(_cli_tests cli_test clean_test defaults_test filters_test output_test protect_test roots_test routes_test scripts_test
               services_test)
list(TRANSFORM _cli_tests PREPEND ${CMAKE_CURRENT_LIST_DIR}/../cli/)
list(TRANSFORM _cli_tests APPEND .cpp)
add_executable(cli_test ${_cli_tests} ${CMAKE_CURRENT_LIST_DIR}/../cli/process.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/../cli/sample.cpp)
target_link_libraries(cli_test PRIVATE edclean_test_support GTest::gtest_main util pthread)
target_compile_definitions(cli_test PRIVATE EDCLEAN_CLI="$<TARGET_FILE:edclean_cli>" EDCLEAN_CLI_LIBRARY="$<TARGET_SONAME_FILE:edclean>" EDCLEAN_CLI_PROTECT_LIBRARY="$<TARGET_SONAME_FILE:edclean_protect>"
                                   EDCLEAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(cli_test edclean_cli)
gtest_discover_tests(cli_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
# Makes every scan and removal of the program last a second longer.
add_library(cli_slow_scan MODULE ${CMAKE_CURRENT_LIST_DIR}/../cli/slow_scan.c)
target_link_libraries(cli_slow_scan PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(cli_test PRIVATE EDCLEAN_SLOW_SCAN="$<TARGET_FILE:cli_slow_scan>")
add_dependencies(cli_test cli_slow_scan)


# The program's helper for where one path lies below another.
add_executable(cli_path_tree_test ${CMAKE_CURRENT_LIST_DIR}/../cli/path_tree_test.cpp ${PROJECT_SOURCE_DIR}/cli/path_tree.cpp)
target_include_directories(cli_path_tree_test PRIVATE ${PROJECT_SOURCE_DIR}/cli ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(cli_path_tree_test PRIVATE GTest::gtest_main)
gtest_discover_tests(cli_path_tree_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The journal of clean and restore, end to end.
add_executable(journal_test ${CMAKE_CURRENT_LIST_DIR}/../cli/journal/journal_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../cli/journal/restore_test.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/../cli/journal/journal_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/../cli/process.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/../cli/sample.cpp
                            ${PROJECT_SOURCE_DIR}/cli/scan/age.cpp ${PROJECT_SOURCE_DIR}/cli/journal/base64.cpp)
target_link_libraries(journal_test PRIVATE edclean_test_support GTest::gtest_main util pthread)
target_compile_definitions(journal_test PRIVATE EDCLEAN_CLI="$<TARGET_FILE:edclean_cli>" EDCLEAN_CLI_LIBRARY="$<TARGET_SONAME_FILE:edclean>" EDCLEAN_CLI_PROTECT_LIBRARY="$<TARGET_SONAME_FILE:edclean_protect>"
                           EDCLEAN_SLOW_SCAN="$<TARGET_FILE:cli_slow_scan>"
                           EDCLEAN_TEST_JOURNALS="${CMAKE_CURRENT_LIST_DIR}/../cli/journal/journals")
target_include_directories(journal_test PRIVATE ${PROJECT_SOURCE_DIR}/cli)
add_dependencies(journal_test edclean_cli cli_slow_scan)
gtest_discover_tests(journal_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The removal's workers, signals and the journal's durability.
add_executable(removal_test ${CMAKE_CURRENT_LIST_DIR}/../cli/clean/removal_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../cli/process.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/../cli/sample.cpp)
target_link_libraries(removal_test PRIVATE edclean_test_support GTest::gtest_main util pthread)
target_compile_definitions(removal_test PRIVATE EDCLEAN_CLI="$<TARGET_FILE:edclean_cli>" EDCLEAN_CLI_LIBRARY="$<TARGET_SONAME_FILE:edclean>" EDCLEAN_CLI_PROTECT_LIBRARY="$<TARGET_SONAME_FILE:edclean_protect>"
                           EDCLEAN_SLOW_SCAN="$<TARGET_FILE:cli_slow_scan>")
add_dependencies(removal_test edclean_cli)
gtest_discover_tests(removal_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# The removal's workers, driven directly through the program's own code.
add_executable(remover_test ${CMAKE_CURRENT_LIST_DIR}/../cli/clean/remover_test.cpp)
target_link_libraries(remover_test PRIVATE edclean_cli_core edclean_test_support GTest::gtest_main pthread)
gtest_discover_tests(remover_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
# Makes the program's fdatasync fail from a given call on.
add_library(cli_fail_sync MODULE ${CMAKE_CURRENT_LIST_DIR}/../cli/clean/fail_sync.c)
target_link_libraries(cli_fail_sync PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(removal_test PRIVATE EDCLEAN_FAIL_SYNC="$<TARGET_FILE:cli_fail_sync>")
add_dependencies(removal_test cli_fail_sync)

# A FUSE file system for the tests of what a walk does not enter.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(EDCLEAN_FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(EDCLEAN_FUSE3_FOUND)
  add_executable(cli_tiny_fuse ${CMAKE_CURRENT_LIST_DIR}/../cli/tiny_fuse.c)
  target_link_libraries(cli_tiny_fuse PRIVATE PkgConfig::EDCLEAN_FUSE3)
  target_compile_definitions(cli_test PRIVATE EDCLEAN_TINY_FUSE="$<TARGET_FILE:cli_tiny_fuse>")
  add_dependencies(cli_test cli_tiny_fuse)
endif()
