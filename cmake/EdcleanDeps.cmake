# The libraries the project builds against (but for the threads library and
# the test suite's GoogleTest) are found here, once, and given to the rest
# as targets of the project's own names:
#   edclean_yyjson    yyjson 0.12 or newer (its CMake package, else
#                     pkg-config); an older one is refused
#   edclean_libmount  util-linux's libmount (pkg-config mount), which reads
#                     the mount tables
#   edclean_nettle    nettle's SHA-256, the digests of junk files
#   edclean_libgit2   libgit2, git's index, for the policy library
#                     libedclean-protect
#   edclean_ncurses   ncursesw, the full-screen view of clean --pick, for the
#                     program (EDCLEAN_BUILD_CLI)
#   edclean_libfuse3  libfuse3, for the FUSE file systems of the test suite
#                     (EDCLEAN_BUILD_TESTS); only when it is installed, and
#                     the tests that need it skip without it
set(EDCLEAN_YYJSON_MIN 0.12)
find_package(PkgConfig QUIET)

find_package(yyjson CONFIG QUIET)
if(TARGET yyjson::yyjson)
  get_target_property(_yy_inc yyjson::yyjson INTERFACE_INCLUDE_DIRECTORIES)
  find_file(_yy_header yyjson.h HINTS ${_yy_inc} NO_CACHE)
  set(_yy_version "")
  if(_yy_header)
    file(STRINGS "${_yy_header}" _yy_lines REGEX "^#define YYJSON_VERSION_(MAJOR|MINOR|PATCH) ")
    foreach(_l IN LISTS _yy_lines)
      if(_l MATCHES "YYJSON_VERSION_(MAJOR|MINOR|PATCH) +([0-9]+)")
        set(_yy_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      endif()
    endforeach()
    set(_yy_version "${_yy_MAJOR}.${_yy_MINOR}.${_yy_PATCH}")
  endif()
  if(NOT _yy_version OR _yy_version VERSION_LESS EDCLEAN_YYJSON_MIN)
    message(FATAL_ERROR "edclean needs yyjson ${EDCLEAN_YYJSON_MIN} or newer; found '${_yy_version}' "
                        "(run scripts/install-deps.sh)")
  endif()
  set(EDCLEAN_YYJSON_VERSION ${_yy_version})
  add_library(edclean_yyjson INTERFACE)
  target_link_libraries(edclean_yyjson INTERFACE yyjson::yyjson)
  set(EDCLEAN_YYJSON_VIA cmake)
else()
  if(PkgConfig_FOUND)
    pkg_check_modules(YYJSON QUIET IMPORTED_TARGET yyjson)
  endif()
  if(NOT YYJSON_FOUND)
    message(FATAL_ERROR "edclean needs yyjson ${EDCLEAN_YYJSON_MIN} or newer and found none "
                        "(run scripts/install-deps.sh)")
  endif()
  if(YYJSON_VERSION VERSION_LESS EDCLEAN_YYJSON_MIN)
    message(FATAL_ERROR "edclean needs yyjson ${EDCLEAN_YYJSON_MIN} or newer; found ${YYJSON_VERSION} "
                        "(run scripts/install-deps.sh)")
  endif()
  set(EDCLEAN_YYJSON_VERSION ${YYJSON_VERSION})
  add_library(edclean_yyjson INTERFACE)
  target_link_libraries(edclean_yyjson INTERFACE PkgConfig::YYJSON)
  set(EDCLEAN_YYJSON_VIA pkg-config)
endif()
message(STATUS "edclean: yyjson ${EDCLEAN_YYJSON_VERSION} (via ${EDCLEAN_YYJSON_VIA})")

# The target edclean_<name> for the pkg-config module `module`, when it is
# installed. For whom it is (`user`) it must be: the configuration fails
# without it, and says so.
function(edclean_pkg_target name module user)
  string(TOUPPER ${name} _prefix)
  if(PkgConfig_FOUND)
    pkg_check_modules(${_prefix} QUIET IMPORTED_TARGET ${module})
  endif()
  if(NOT ${_prefix}_FOUND)
    if(user)
      message(FATAL_ERROR "${user} needs ${name} (pkg-config ${module}) and found none (run scripts/install-deps.sh)")
    endif()
    return()
  endif()
  add_library(edclean_${name} INTERFACE)
  target_link_libraries(edclean_${name} INTERFACE PkgConfig::${_prefix})
  message(STATUS "edclean: ${name} ${${_prefix}_VERSION}")
endfunction()

edclean_pkg_target(libmount mount edclean)
edclean_pkg_target(nettle nettle edclean)
edclean_pkg_target(libgit2 libgit2 libedclean-protect)
if(EDCLEAN_BUILD_CLI)
  edclean_pkg_target(ncurses ncursesw "the edclean program")
endif()
if(EDCLEAN_BUILD_TESTS)
  edclean_pkg_target(libfuse3 fuse3 "")
endif()
