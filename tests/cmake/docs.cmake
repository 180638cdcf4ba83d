# The manual pages render without a warning, edclean(3) lists the library's
# messages and its example builds; the bash, zsh and fish completions offer
# what they should (zsh driven on a pseudo-terminal, fish asked with
# complete -C); and --help, edclean(1) and the completions name the same
# options; the pages carry the date of the newest changelog entry; edclean(1)
# and the README name every code of the program's own reasons for keeping an
# entry.
set(_man ${PROJECT_SOURCE_DIR}/man)
set(_completion ${PROJECT_SOURCE_DIR}/completion)
set(_docs ${CMAKE_CURRENT_LIST_DIR}/../docs)

find_program(EDCLEAN_MANDOC mandoc)
foreach(_page edclean.1 edclean.3 edclean_protect.3 edclean-mpi.1)
  if(EDCLEAN_MANDOC)
    # Exit status 2 or more is a warning or worse; style notes (a page it
    # cannot find installed) do not count.
    add_test(NAME docs.man_page_${_page}_renders_without_warnings
             COMMAND ${EDCLEAN_MANDOC} -T lint -W warning ${_man}/${_page})
  else()
    add_test(NAME docs.man_page_${_page}_renders_without_warnings
             COMMAND sh -c "echo 'mandoc is not installed (scripts/install-deps.sh installs it)'; exit 77")
    set_tests_properties(docs.man_page_${_page}_renders_without_warnings PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endforeach()

# A plain program cannot link an instrumented library: not in a sanitizer build.
if(NOT EDCLEAN_SANITIZE)
  add_test(NAME docs.library_page_example_builds_as_c99
           COMMAND bash ${_docs}/man_example.sh ${_man}/edclean.3 ${CMAKE_C_COMPILER}
                   ${PROJECT_SOURCE_DIR}/include $<TARGET_FILE:edclean>)
endif()
add_test(NAME docs.library_page_lists_every_message_of_the_library
         COMMAND bash ${_docs}/messages_agree.sh ${PROJECT_SOURCE_DIR}/src/common/messages.h ${_man}/edclean.3)

if(NOT TARGET edclean_cli)
  return()
endif()
add_test(NAME docs.program_page_and_readme_name_every_code_of_the_program
         COMMAND bash ${_docs}/codes_documented.sh ${PROJECT_SOURCE_DIR}/cli/clean/reasons.h ${_man}/edclean.1
                 ${PROJECT_SOURCE_DIR}/README.md)
add_test(NAME docs.bash_completion_offers_subcommands_options_values_and_directories
         COMMAND bash ${_docs}/bash_completion.sh ${_completion}/edclean.bash)
add_test(NAME docs.help_man_page_and_completions_name_the_same_options
         COMMAND bash ${_docs}/options_agree.sh $<TARGET_FILE:edclean_cli> ${_man}/edclean.1
                 ${_completion}/edclean.bash ${_completion}/_edclean ${_completion}/edclean.fish)
add_test(NAME docs.zsh_completion_offers_subcommands_options_values_and_journals
         COMMAND sh -c "command -v zsh >/dev/null || { echo 'zsh is not installed'; exit 77; }; zsh -n '${_completion}/_edclean' && zsh -f '${_docs}/zsh_completion.zsh' '${_completion}'")
add_test(NAME docs.fish_completion_offers_subcommands_options_values_and_journals
         COMMAND sh -c "command -v fish >/dev/null || { echo 'fish is not installed'; exit 77; }; fish --no-execute '${_completion}/edclean.fish' && fish --no-config '${_docs}/fish_completion.fish' '${_completion}/edclean.fish'")
set_tests_properties(docs.zsh_completion_offers_subcommands_options_values_and_journals docs.fish_completion_offers_subcommands_options_values_and_journals
                     PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(docs.zsh_completion_offers_subcommands_options_values_and_journals PROPERTIES TIMEOUT 60)
add_test(NAME docs.man_pages_carry_the_date_of_the_changelog
         COMMAND bash ${_docs}/man_date.sh ${PROJECT_SOURCE_DIR}/debian/changelog ${_man}/edclean.1 ${_man}/edclean.3
                 ${_man}/edclean_protect.3 ${_man}/edclean-mpi.1)
