# Debian packages, split the usual way (scripts/package builds them):
#
#   libquelt-core0     the runtime component: the shared library; its
#                      dependencies (libmount1, libc6, libstdc++6, ...) come
#                      from dpkg-shlibdeps; it ships a shlibs file and runs
#                      ldconfig when installed and removed
#   libquelt-core-dev  the dev component: header, .so link, pkg-config file,
#                      CMake package, manual page; depends on exactly the
#                      same version of libquelt-core0
#
# The stand-in logging library and quelt-normalize are not packaged: on a
# target system the framework's own logging library provides quelt_log_v2.
set(QUELT_PACKAGE_MAINTAINER "libquelt_core maintainers"
  CACHE STRING "Maintainer field of the Debian packages")
set(QUELT_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quelt-core)
set(CPACK_PACKAGE_VENDOR "libquelt_core")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Release packages carry no debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUELT_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(quelt_deb_version "${PROJECT_VERSION}-${QUELT_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libquelt-core0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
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

include(CPack)
