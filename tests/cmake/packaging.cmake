# Installs into a temporary prefix and builds two consumers against it.
# Not in a sanitizer build: plain consumers cannot load an instrumented
# library, and the installed layout is the same in every build.
if(EDCLEAN_SANITIZE)
  return()
endif()
add_test(NAME packaging.install_and_consume
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../packaging/run.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
                 ${CMAKE_GENERATOR})
set_tests_properties(packaging.install_and_consume PROPERTIES TIMEOUT 300)
