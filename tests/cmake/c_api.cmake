# A strict C99 host built against the public headers and the libraries, run as
# a test: the headers stay valid C, their version macros spell the project's
# version, and every function links from C.
add_executable(c_api_host ${CMAKE_CURRENT_LIST_DIR}/../c_api/host.c)
set_target_properties(c_api_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(c_api_host PRIVATE -std=c99 -pedantic -Wall -Wextra -Werror)
target_compile_definitions(c_api_host PRIVATE EDCLEAN_PROJECT_VERSION="${PROJECT_VERSION}")
target_link_libraries(c_api_host PRIVATE edclean edclean_protect)
add_test(NAME CApi.HostInC99 COMMAND c_api_host)
set_tests_properties(CApi.HostInC99 PROPERTIES TIMEOUT 60)
