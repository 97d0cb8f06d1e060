# Debian packages, split the usual way (scripts/package builds them):
#
#   libquelt-core0     the runtime component: the shared library; its
#                      dependencies (libmount1, libc6, libstdc++6, ...) come
#                      from dpkg-shlibdeps; it ships a shlibs file and
#                      activates dpkg's ldconfig trigger
#   libquelt-core-dev  the dev component: header, .so link, pkg-config file,
#                      CMake package, manual page; depends on exactly the
#                      same version of libquelt-core0
#   quelt-normalize    the tools component: the program, its manual page and
#                      its bash completion; it carries the library's code and
#                      hosts the library's log itself, so it depends on
#                      neither package above nor on a logging library
#
# Each package has /usr/share/doc/<package>/copyright (the MIT licence, as in
# LICENSE) and changelog.Debian.gz. The library package is Multi-Arch: same
# and ships a symbols file besides shlibs. scripts/package strips the
# .comment and .note sections of the binaries, which CPack's strip keeps,
# and checks them with lintian --pedantic (scripts/check-package).
#
# The stand-in logging library is not packaged: on a target system the
# framework's own logging library provides quelt_log_v2.
set(QUELT_PACKAGE_MAINTAINER "libquelt_core maintainers <libquelt-core@lists.example.org>"
  CACHE STRING "Maintainer field of the Debian packages: a name and <address>")
set(QUELT_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelt-core)
set(CPACK_PACKAGE_VENDOR "libquelt_core")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Release packages carry no debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev tools)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUELT_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(quelt_deb_version "${PROJECT_VERSION}-${QUELT_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquelt-core0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Multi-Arch: same (CPack of CMake 3.25 does not write the field; scripts/
# package adds it to the package it built).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)

# The symbols file: every name the built library exports at the version
# node of the linker script, as dpkg takes it (the C++ names mangled), with
# the version that first had it; written whenever the library is linked anew.
# scripts/check-package holds its names, demangled, to
# abi/libquelt_core.symbols, the list the interface test holds the library to.
find_program(QUELT_NM NAMES ${CMAKE_NM} nm REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/symbols
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:quelt_core> -DNM=${QUELT_NM}
    -DVERSION=${PROJECT_VERSION} -DOUTPUT=${PROJECT_BINARY_DIR}/debian/symbols
    -P ${PROJECT_SOURCE_DIR}/cmake/debian/symbols.cmake
  DEPENDS quelt_core ${PROJECT_SOURCE_DIR}/cmake/debian/symbols.cmake
  VERBATIM)
add_custom_target(quelt_debian_symbols ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/symbols)
# ldconfig runs through dpkg's trigger, once for all packages of a run
# (scripts/package drops the postinst and postrm that CPack writes to call
# it).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/debian/symbols ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
# First line: the synopsis; the rest: the extended description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"path normalization for image-based systems (shared library)
libquelt_core turns a path that names content where it lies (below
/sysroot, or in an overlay layer) into the path under which the running
system shows it, reading the live mount table on every call. It also
exports plain C file utilities.
.
The library leaves quelt_log_v2 to the loading process, which provides
it through the framework's logging library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquelt-core-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libquelt-core0 (= ${quelt_deb_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"path normalization for image-based systems (development files)
The C header, the pkg-config file quelt_core.pc, the CMake package
(find_package(quelt_core), target quelt::core) and the manual page
quelt_core(3) of libquelt_core.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME quelt-normalize)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_MULTIARCH foreign)  # likewise
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"show where an image-based system shows a file, and why
quelt-normalize prints the path under which the running system shows the
content that a path names where it lies (below /sysroot, or in an overlay
layer), as libquelt_core finds it in the live mount table and the overlay
configuration. It explains each answer, lists the mappings, tells where a
path of the running system is stored, and checks the overlay configuration
file line by line.
.
The program carries the library's code itself and needs no logging
library.")

# Each package's copyright (the MIT licence of LICENSE) and changelog.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog.Debian
    > ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
add_custom_target(quelt_debian_changelog ALL
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
      ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()

include(CPack)
