# The tests of the edclean program: end to end, running it as a child
# process with pipes or on a pseudo-terminal, and of its parts, driven
# directly.
if(NOT TARGET edclean_cli)
  return()
endif()

# What the tests start or preload beside the program.
# Makes every scan and removal of the program last a second longer.
add_library(cli_slow_scan MODULE ${CMAKE_CURRENT_LIST_DIR}/../cli/slow_scan.c)
target_link_libraries(cli_slow_scan PRIVATE ${CMAKE_DL_LIBS})
# Makes the program's fdatasync fail from a given call on.
add_library(cli_fail_sync MODULE ${CMAKE_CURRENT_LIST_DIR}/../cli/clean/fail_sync.c)
target_link_libraries(cli_fail_sync PRIVATE ${CMAKE_DL_LIBS})
set(_cli_tools cli_slow_scan cli_fail_sync)
# A FUSE file system for the tests of what a walk does not enter.
if(TARGET edclean_libfuse3)
  add_executable(cli_tiny_fuse ${CMAKE_CURRENT_LIST_DIR}/../cli/tiny_fuse.c)
  target_link_libraries(cli_tiny_fuse PRIVATE edclean_libfuse3)
  list(APPEND _cli_tools cli_tiny_fuse)
endif()

# What every test of the program shares, built once: the running of it
# (cli/process.h) and small trees (cli/sample.h). It tells the tests where
# the program and its libraries are (EDCLEAN_CLI, EDCLEAN_CLI_LIBRARY,
# EDCLEAN_CLI_PROTECT_LIBRARY) and
# each tool above (cli_slow_scan as EDCLEAN_SLOW_SCAN, ...), and has them
# built first.
add_library(edclean_cli_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/../cli/process.cpp
                                            ${CMAKE_CURRENT_LIST_DIR}/../cli/sample.cpp)
target_link_libraries(edclean_cli_test_support PUBLIC edclean_test_support util pthread)
target_compile_definitions(edclean_cli_test_support PUBLIC EDCLEAN_CLI="$<TARGET_FILE:edclean_cli>"
                                                           EDCLEAN_CLI_LIBRARY="$<TARGET_SONAME_FILE:edclean>"
                                                           EDCLEAN_CLI_PROTECT_LIBRARY="$<TARGET_SONAME_FILE:edclean_protect>")
add_dependencies(edclean_cli_test_support edclean_cli)
# Every test of the program knows when the program is sanitized
# (EDCLEAN_SANITIZED): the routes test then leaves the interpreter's routes
# out, and the memory-limit test does not run.
if(EDCLEAN_SANITIZE)
  target_compile_definitions(edclean_cli_test_support PUBLIC EDCLEAN_SANITIZED)
endif()
foreach(_tool IN LISTS _cli_tools)
  string(REGEX REPLACE "^cli_" "EDCLEAN_" _macro ${_tool})
  string(TOUPPER ${_macro} _macro)
  target_compile_definitions(edclean_cli_test_support PUBLIC ${_macro}="$<TARGET_FILE:${_tool}>")
  add_dependencies(edclean_cli_test_support ${_tool})
endforeach()

# edclean_cli_test(<name> <source>... [LINK <library>...])
#
# A GoogleTest program of the program's tests, its cases discovered into
# CTest. Its sources are named from tests/cli/, the program's own by their
# full path; it names the program's headers as the program does
# ("ui/listing.h"). LINK adds libraries: edclean_cli_core, to drive the
# program's code directly.
function(edclean_cli_test name)
  cmake_parse_arguments(PARSE_ARGV 1 _test "" "" "LINK")
  set(_sources ${_test_UNPARSED_ARGUMENTS})
  list(TRANSFORM _sources PREPEND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../cli/ REGEX "^[^/]")
  add_executable(${name} ${_sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cli)
  target_link_libraries(${name} PRIVATE ${_test_LINK} edclean_cli_test_support GTest::gtest_main)
  # The longest (a clean under each of a row of memory limits) takes minutes
  # on a loaded machine: the ceiling is for a test that hangs.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
endfunction()

# One program, one source file per area; the journal, the threads and the
# removal bring programs of their own.
edclean_cli_test(cli_test cli_test.cpp clean_test.cpp defaults_test.cpp filters_test.cpp output_test.cpp
                 pick_test.cpp protect_test.cpp roots_test.cpp routes_test.cpp scripts_test.cpp services_test.cpp
                 tmux_screen.cpp)
# The routes test runs the Python package from the sources.
target_compile_definitions(cli_test PRIVATE EDCLEAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The program's --threads, end to end.
edclean_cli_test(cli_threads_test threads_test.cpp)

# The tree that clean --pick chooses from, driven directly.
edclean_cli_test(cli_pick_tree_test pick_tree_test.cpp LINK edclean_cli_core)
# The program's path rules.
edclean_cli_test(cli_path_tree_test path_tree_test.cpp ${PROJECT_SOURCE_DIR}/cli/path_tree.cpp)

# What the program's parts share that asks the system.
edclean_cli_test(cli_base_test base_test.cpp ${PROJECT_SOURCE_DIR}/cli/base.cpp)

# The journal of clean and restore, end to end.
edclean_cli_test(journal_test journal/journal_test.cpp journal/restore_test.cpp journal/journal_fixture.cpp
                 ${PROJECT_SOURCE_DIR}/cli/age.cpp ${PROJECT_SOURCE_DIR}/cli/journal/base64.cpp)
target_compile_definitions(journal_test PRIVATE EDCLEAN_TEST_JOURNALS="${CMAKE_CURRENT_LIST_DIR}/../cli/journal/journals")

# The removal's workers, signals and the journal's durability.
edclean_cli_test(removal_test clean/removal_test.cpp clean/limits_test.cpp)

# The removal's workers, driven directly through the program's own code.
edclean_cli_test(remover_test clean/remover_test.cpp LINK edclean_cli_core)

# A run over several processes: its ranks' journals and its manifest, driven
# through the program's own journal code, and restore of the run end to end.
edclean_cli_test(manifest_test journal/manifest_test.cpp journal/journal_fixture.cpp LINK edclean_cli_core)
