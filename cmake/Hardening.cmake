# Hardened code generation for every C and C++ target of the project:
# stack protector, fortified libc calls, position-independent code, full
# RELRO with every symbol bound at load time, and a stack that is never
# executable.
#
# QUELT_HARDENING=OFF leaves all of it out, for sanitizer builds (ASan
# replaces the fortified libc calls and its own stack checks collide with
# the protector). The shared library keeps its own -z now / -z relro either
# way: binding at load time is part of how it resolves quelt_log_v2.
option(QUELT_HARDENING "Build with stack protector, _FORTIFY_SOURCE and full RELRO" ON)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

if(QUELT_HARDENING)
  set(_quelt_c_cxx "$<COMPILE_LANGUAGE:C,CXX>")
  # glibc refuses _FORTIFY_SOURCE without optimization (a #warning, an
  # error under -Werror), so a Debug build goes without it. -U first: some
  # compilers predefine another level, and redefining it would warn.
  set(_quelt_optimized "$<NOT:$<CONFIG:Debug>>")
  add_compile_options(
    "$<${_quelt_c_cxx}:-fstack-protector-strong>"
    "$<$<AND:${_quelt_c_cxx},${_quelt_optimized}>:-U_FORTIFY_SOURCE>"
    "$<$<AND:${_quelt_c_cxx},${_quelt_optimized}>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
  message(STATUS "Hardening: on (stack protector, _FORTIFY_SOURCE=2 outside Debug, RELRO, BIND_NOW)")
else()
  message(STATUS "Hardening: off")
endif()
