# The sources keep the one layout of .clang-format.
find_program(EDCLEAN_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(EDCLEAN_CLANG_FORMAT)
  add_test(NAME style.sources_follow_clang_format
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../style/clang_format.sh ${EDCLEAN_CLANG_FORMAT} ${PROJECT_SOURCE_DIR})
else()
  add_test(NAME style.sources_follow_clang_format
           COMMAND sh -c "echo 'clang-format is not installed (scripts/install-deps.sh installs it)'; exit 77")
endif()
set_tests_properties(style.sources_follow_clang_format PROPERTIES SKIP_RETURN_CODE 77)
