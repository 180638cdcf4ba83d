# The policy library's rules of what services and projects make of a tree,
# each a decision over what it reads, tried on tables of made-up
# directories and processes; and the /proc sweep on this machine's.
set(_rules ${PROJECT_SOURCE_DIR}/protect)
add_executable(protect_rules_test ${CMAKE_CURRENT_LIST_DIR}/../protect/rules_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../protect/processes_test.cpp
               ${_rules}/content_names.cpp ${_rules}/data_stores.cpp ${_rules}/dir_view.cpp
               ${_rules}/processes.cpp ${_rules}/service_accounts.cpp ${_rules}/source_trees.cpp)
target_include_directories(protect_rules_test PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(protect_rules_test PRIVATE _GNU_SOURCE)
target_link_libraries(protect_rules_test PRIVATE edclean_test_support GTest::gtest_main pthread)
gtest_discover_tests(protect_rules_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
