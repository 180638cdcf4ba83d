# The opener is the library's hidden code, shared with hosts: its test links
# the host's copy. It runs once more as on a kernel without openat2, where
# every component is opened on its own.
target_link_libraries(open_no_symlinks_test PRIVATE edclean_shared_code_host)
gtest_discover_tests(open_no_symlinks_test TEST_PREFIX "no_openat2." DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 ENVIRONMENT EDCLEAN_TEST_NO_OPENAT2=1)
