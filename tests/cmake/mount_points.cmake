# The mount-point table is internal to the library, so its test builds the
# module itself (with the plain allocator) and links libmount.
target_sources(mount_points_test PRIVATE ${PROJECT_SOURCE_DIR}/src/common/mount_points.cpp
                                         ${PROJECT_SOURCE_DIR}/src/common/pseudo_fs.cpp
                                         ${PROJECT_SOURCE_DIR}/src/common/alloc.cpp)
target_compile_definitions(mount_points_test PRIVATE _GNU_SOURCE)
target_link_libraries(mount_points_test PRIVATE edclean_libmount)
