# A passthrough FUSE file system that refuses rename flags, for the deletion
# test on FUSE. Without libfuse3 the test is built without it and skips.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(FUSE3_FOUND)
  add_executable(edclean_test_passthrough ${CMAKE_CURRENT_LIST_DIR}/../fuse/passthrough.c)
  target_link_libraries(edclean_test_passthrough PRIVATE PkgConfig::FUSE3)
  target_compile_options(edclean_test_passthrough PRIVATE -Wno-missing-field-initializers)
  target_compile_definitions(delete_fuse_test PRIVATE
                             EDCLEAN_TEST_PASSTHROUGH="$<TARGET_FILE:edclean_test_passthrough>")
  add_dependencies(delete_fuse_test edclean_test_passthrough)
endif()
