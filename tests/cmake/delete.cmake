# The deletion and race tests once more as on a kernel without openat2: the
# library then reaches every parent one O_NOFOLLOW component at a time, and
# that route must give the same results and hold against the same races.
foreach(_target delete_test delete_api_test delete_mount_test race_test file_race_test
                parallel_delete_test)
  gtest_discover_tests(${_target} TEST_PREFIX "no_openat2." DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ENVIRONMENT EDCLEAN_TEST_NO_OPENAT2=1)
endforeach()
