# A passthrough FUSE file system that refuses rename flags, for the deletion
# test on FUSE. Without libfuse3 the test is built without it and skips.
if(TARGET edclean_libfuse3)
  add_executable(edclean_test_passthrough ${CMAKE_CURRENT_LIST_DIR}/../fuse/passthrough.c)
  target_link_libraries(edclean_test_passthrough PRIVATE edclean_libfuse3)
  target_compile_options(edclean_test_passthrough PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(delete_fuse_test PRIVATE
                             EDCLEAN_TEST_PASSTHROUGH="$<TARGET_FILE:edclean_test_passthrough>")
  add_dependencies(delete_fuse_test edclean_test_passthrough)
endif()
