# Installation, in components that packages and partial installs pick from:
#
#   runtime  libquelt_core.so.<version> and its soname link libquelt_core.so.0
#   dev      the public header, the libquelt_core.so link, quelt_core.pc, the
#            CMake package (find_package(quelt_core) -> quelt::core) and the
#            manual page (man/CMakeLists.txt)
#   log      the stand-in logging library libquelt_log.so.0 with its header,
#            only with -DQUELT_INSTALL_STAND_IN_LOG=ON (for a test that needs
#            it installed): on a target system the framework's own logging
#            library provides quelt_log_v2
#   tools    quelt-normalize, its manual page (man/CMakeLists.txt) and its
#            bash completion
#
# `cmake --install <build> --component runtime` installs one of them; without
# --component all of them are installed.
include(CMakePackageConfigHelpers)

set(QUELT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quelt_core)

set_target_properties(quelt_core PROPERTIES EXPORT_NAME core)
install(TARGETS quelt_core EXPORT quelt_coreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/quelt_core.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# quelt_core.pc is written at install time, so that it names the prefix the
# files actually go to (cpack installs under /usr whatever the build's
# CMAKE_INSTALL_PREFIX was).
set(QUELT_PC_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/quelt_core.pc.in)
set(QUELT_PC_FILE ${PROJECT_BINARY_DIR}/quelt_core.pc)
install(CODE "
  set(QUELT_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QUELT_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(QUELT_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(QUELT_PC_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${QUELT_PC_TEMPLATE}\" \"${QUELT_PC_FILE}\" @ONLY)
  " COMPONENT dev)
install(FILES ${QUELT_PC_FILE}
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(EXPORT quelt_coreTargets
  NAMESPACE quelt::
  DESTINATION ${QUELT_CMAKE_PACKAGE_DIR}
  COMPONENT dev)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/quelt_coreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quelt_coreConfig.cmake
  INSTALL_DESTINATION ${QUELT_CMAKE_PACKAGE_DIR})
# The soname carries the major version only: every 0.x is link-compatible.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/quelt_coreConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/quelt_coreConfig.cmake
  ${PROJECT_BINARY_DIR}/quelt_coreConfigVersion.cmake
  DESTINATION ${QUELT_CMAKE_PACKAGE_DIR} COMPONENT dev)

option(QUELT_INSTALL_STAND_IN_LOG
  "Install the stand-in logging library and its header (component log)" OFF)
if(QUELT_INSTALL_STAND_IN_LOG)
  install(TARGETS quelt_log
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT log)
  install(FILES ${PROJECT_SOURCE_DIR}/quelt_log/include/quelt_log.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT log)
endif()

# The tool carries the library's code and hosts its log: it needs neither
# library installed beside it.
install(TARGETS quelt-normalize
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/quelt-normalize/completion.bash
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME quelt-normalize COMPONENT tools)
