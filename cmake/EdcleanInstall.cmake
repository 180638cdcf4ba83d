# Install rules: the library with its soname links and both headers, the
# policy library (libedclean-protect) with its header, the edclean program,
# a CMake package (find_package(edclean 1.0 CONFIG) gives edclean::edclean
# and edclean::protect) and a pkg-config file for each library, all under
# GNUInstallDirs.
include(CMakePackageConfigHelpers)

set(EDCLEAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/edclean)

install(TARGETS edclean edclean_protect EXPORT edclean-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT edclean-targets NAMESPACE edclean:: FILE edclean-targets.cmake
  DESTINATION ${EDCLEAN_CMAKE_DIR})

if(TARGET edclean_cli)
  install(TARGETS edclean_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/edclean-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/edclean-config.cmake
  INSTALL_DESTINATION ${EDCLEAN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/edclean-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/edclean-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/edclean-config-version.cmake
  DESTINATION ${EDCLEAN_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so it stays right for
# any prefix given to cmake --install; absolute directories stay absolute.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(EDCLEAN_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(EDCLEAN_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _up /_p/${_pc_dir} /_p)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(EDCLEAN_PC_PREFIX "\${pcfiledir}/${_up}")
  set(EDCLEAN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(EDCLEAN_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(EDCLEAN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/edclean.pc.in ${CMAKE_CURRENT_BINARY_DIR}/edclean.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/edclean-protect.pc.in ${CMAKE_CURRENT_BINARY_DIR}/edclean-protect.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/edclean.pc ${CMAKE_CURRENT_BINARY_DIR}/edclean-protect.pc
  DESTINATION ${_pc_dir})
