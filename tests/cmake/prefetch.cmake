# The cache-warming pool of the edclean program, driven directly.
if(NOT TARGET edclean_prefetch)
  return()
endif()
add_executable(prefetch_test ${CMAKE_CURRENT_LIST_DIR}/../pool/prefetch_test.cpp)
target_link_libraries(prefetch_test PRIVATE edclean_prefetch edclean_test_support GTest::gtest_main pthread)
gtest_discover_tests(prefetch_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
