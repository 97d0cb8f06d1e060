# Debian packages, split the usual way (scripts/package builds them):
#
#   libquelt-core0     the runtime component: the shared library; its
#                      dependencies (libmount1, libc6, libstdc++6, ...) come
#                      from dpkg-shlibdeps; it ships a shlibs file and runs
#                      ldconfig when installed and removed
#   libquelt-core-dev  the dev component: header, .so link, pkg-config file,
#                      CMake package, manual page; depends on exactly the
#                      same version of libquelt-core0
#   quelt-normalize    the tools component: the program, its manual page and
#                      its bash completion; it carries the library's code and
#                      hosts the library's log itself, so it depends on
#                      neither package above nor on a logging library
#
# Each package has /usr/share/doc/<package>/copyright. The library package is
# Multi-Arch: same and ships a symbols file besides shlibs: the C names, and
# the exported C++ names tagged (c++) in their demangled form, all made from
# abi/libquelt_core.symbols, the list the interface test holds the library to.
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

# The symbols file: every exported name at the version node of the linker
# script, with the version that first had it.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/libquelt_core.map quelt_version_node
  REGEX "^[A-Za-z_0-9]+ {")
string(REGEX REPLACE " {.*" "" quelt_version_node "${quelt_version_node}")
file(STRINGS ${PROJECT_SOURCE_DIR}/abi/libquelt_core.symbols quelt_exported_names)
set(quelt_symbols "libquelt_core.so.0 libquelt-core0 #MINVER#\n")
string(APPEND quelt_symbols "* Build-Depends-Package: libquelt-core-dev\n")
string(APPEND quelt_symbols " ${quelt_version_node}@${quelt_version_node} ${PROJECT_VERSION}\n")
foreach(name IN LISTS quelt_exported_names)
  if(name MATCHES "\\(")
    string(APPEND quelt_symbols " (c++)\"${name}@${quelt_version_node}\" ${PROJECT_VERSION}\n")
  else()
    string(APPEND quelt_symbols " ${name}@${quelt_version_node} ${PROJECT_VERSION}\n")
  endif()
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/debian/symbols "${quelt_symbols}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/symbols)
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

foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component})
endforeach()

include(CPack)
