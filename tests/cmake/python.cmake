# The Python package's unittest modules (tests/python/test_*.py), one CTest
# test each, against the library just built. The modules that check how the
# package calls the library load it through the probe (tests/python/probe.c).
# Not in a sanitizer build: an uninstrumented interpreter cannot load an
# instrumented library.
if(EDCLEAN_SANITIZE)
  return()
endif()

# Debian's own interpreter first: it is the one the package ships for, and a
# fresh Debian 12 has no other.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter for the package's tests")
endif()
find_package(Python3 3.9 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  add_test(NAME python.package COMMAND sh -c "echo 'skipped: no Python 3.9 or later found'; exit 77")
  set_tests_properties(python.package PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

get_filename_component(_python_tests_dir ${CMAKE_CURRENT_LIST_DIR}/../python ABSOLUTE)
add_library(python_probe MODULE ${_python_tests_dir}/probe.c)
target_compile_definitions(python_probe PRIVATE EDCLEAN_REAL_LIBRARY="$<TARGET_SONAME_FILE:edclean>")
target_link_libraries(python_probe PRIVATE ${CMAKE_DL_LIBS} pthread)
# The core's soname, so that the protections' library, loaded after it,
# takes it for the core and calls through it too.
target_link_options(python_probe PRIVATE "LINKER:-soname,libedclean.so.1")
add_dependencies(python_probe edclean edclean_protect)

set(_probed_modules test_fork test_requests test_threads)
file(GLOB _python_tests CONFIGURE_DEPENDS ${_python_tests_dir}/test_*.py)
foreach(_file IN LISTS _python_tests)
  get_filename_component(_module ${_file} NAME_WE)
  if(_module IN_LIST _probed_modules)
    set(_library $<TARGET_FILE:python_probe>)
  else()
    set(_library $<TARGET_SONAME_FILE:edclean>)
  endif()
  add_test(NAME python.${_module} COMMAND ${Python3_EXECUTABLE} -B ${_file} -v)
  set_tests_properties(python.${_module} PROPERTIES
    TIMEOUT 300
    SKIP_RETURN_CODE 77
    ENVIRONMENT "EDCLEAN_LIBRARY=${_library};EDCLEAN_PROTECT_LIBRARY=$<TARGET_SONAME_FILE:edclean_protect>;EDCLEAN_BUILT_LIBRARY=$<TARGET_SONAME_FILE:edclean>;EDCLEAN_PROBE=$<TARGET_FILE:python_probe>;EDCLEAN_SOURCE_DIR=${PROJECT_SOURCE_DIR};EDCLEAN_VERSION=${PROJECT_VERSION};PYTHONPATH=${PROJECT_SOURCE_DIR}/python;PYTHONDONTWRITEBYTECODE=1")
endforeach()
