# What is installed: into a temporary prefix, with two consumers built
# against it; and the same program and library whether the tests are built
# or not. Not in a sanitizer build: plain consumers cannot load an
# instrumented library, and the installed layout is the same in every build.
if(EDCLEAN_SANITIZE)
  return()
endif()
add_test(NAME packaging.install_and_consume
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../packaging/run.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
                 ${CMAKE_GENERATOR})
set_tests_properties(packaging.install_and_consume PROPERTIES TIMEOUT 300)

# The program and the library are the same whether the tests are built or
# not: a second build, alike but for EDCLEAN_BUILD_TESTS=OFF, makes them
# byte for byte (what is loaded into memory).
if(NOT TARGET edclean_cli)
  return()
endif()
set(_same_args -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE})
foreach(_var CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS
             CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS EDCLEAN_BUILD_BENCH EDCLEAN_BUILD_FUZZERS
             EDCLEAN_FAULT_INJECTION)
  list(APPEND _same_args "-D${_var}=${${_var}}")
endforeach()
if(CMAKE_BUILD_TYPE)
  string(TOUPPER ${CMAKE_BUILD_TYPE} _type)
  foreach(_lang C CXX)
    list(APPEND _same_args "-DCMAKE_${_lang}_FLAGS_${_type}=${CMAKE_${_lang}_FLAGS_${_type}}")
  endforeach()
endif()
add_test(NAME packaging.program_same_without_tests
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../packaging/same_without_tests.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR} ${CMAKE_GENERATOR} edclean_cli $<TARGET_FILE:edclean_cli>
                 $<TARGET_FILE:edclean> $<TARGET_FILE:edclean_protect> -- ${_same_args})
set_tests_properties(packaging.program_same_without_tests PROPERTIES TIMEOUT 900 PROCESSORS 4)
