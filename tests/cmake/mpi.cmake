# The MPI hello, two ranks on this machine (tests/mpi/hello.sh); skipped,
# with the reason, where MPI was not found or mpirun is absent.
if(TARGET edclean_mpi_hello)
  set(_mpirun "${MPIEXEC_EXECUTABLE}")
  if(NOT _mpirun)
    set(_mpirun mpirun)
  endif()
  add_test(NAME mpi.hello_reaches_rank_0_from_every_rank
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../mpi/hello.sh ${_mpirun} $<TARGET_FILE:edclean_mpi_hello>)
else()
  add_test(NAME mpi.hello_reaches_rank_0_from_every_rank
           COMMAND sh -c "echo 'skipped: MPI was not found when the build was configured (scripts/install-deps.sh installs libopenmpi-dev), or this is a sanitizer build'; exit 77")
endif()
set_tests_properties(mpi.hello_reaches_rank_0_from_every_rank PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)

# edclean-mpi scan against edclean scan on the same trees (tests/mpi/scan.sh).
if(TARGET edclean_mpi)
  add_executable(edclean_mpi_sorted_lists ${CMAKE_CURRENT_LIST_DIR}/../mpi/sorted_lists.cpp)
  target_link_libraries(edclean_mpi_sorted_lists PRIVATE edclean_cli_core)
  set(_random scan_matches_edclean_on_random_trees_with_1_to_8_ranks)
  set(_shapes scan_matches_edclean_on_a_skewed_tree_a_deep_chain_and_a_wide_directory)
  set(_unreadable scan_matches_edclean_where_subtrees_cannot_be_read)
  set(_killed scan_fails_without_a_result_when_a_rank_is_killed)
  foreach(_case random shapes unreadable killed)
    add_test(NAME mpi.${_${_case}}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../mpi/scan.sh ${_case} ${_mpirun} $<TARGET_FILE:edclean_mpi>
                     $<TARGET_FILE:edclean_cli> $<TARGET_FILE:edclean_mpi_sorted_lists>)
    set_tests_properties(mpi.${_${_case}} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  endforeach()
endif()
