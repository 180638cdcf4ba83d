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
