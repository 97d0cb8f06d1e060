# The bounds-checked copy and clear functions come from libboundscheck when
# the machine has it. Debian does not package it, so otherwise the library
# builds its own small, hidden implementation with the same contract.
find_path(BOUNDSCHECK_INCLUDE_DIR securec.h)
find_library(BOUNDSCHECK_LIBRARY boundscheck)
if(BOUNDSCHECK_INCLUDE_DIR AND BOUNDSCHECK_LIBRARY)
  set(QUELT_BOUNDSCHECK "libboundscheck (${BOUNDSCHECK_LIBRARY})")
  set(QUELT_USE_SYSTEM_BOUNDSCHECK ON)
else()
  set(QUELT_BOUNDSCHECK "built-in fallback (src/compat)")
  set(QUELT_USE_SYSTEM_BOUNDSCHECK OFF)
endif()
message(NOTICE "Bounds-checked functions: ${QUELT_BOUNDSCHECK}")
