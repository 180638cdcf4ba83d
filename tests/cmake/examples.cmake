# The README's example program builds against the library and scans a tree.
add_executable(example_scan_dir ${PROJECT_SOURCE_DIR}/examples/scan_dir.c)
target_link_libraries(example_scan_dir PRIVATE edclean)
target_compile_options(example_scan_dir PRIVATE -std=c99 -pedantic -Werror)
add_test(NAME example.scan_dir
         COMMAND sh -c "d=$(mktemp -d) && mkdir -p \"$d/a/b\" && : > \"$d/z\" && out=$(\"$<TARGET_FILE:example_scan_dir>\" \"$d\"); rc=$?; rm -rf \"$d\"; echo \"$out\"; [ $rc -eq 0 ] && case \"$out\" in *'\"empty_dirs\":[\"'*'/a/b\",\"'*'/a\"],\"zero_files\":[\"'*'/z\"],\"scanned_dirs\":3}') exit 0;; esac; exit 1")
