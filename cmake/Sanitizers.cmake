# Sanitizer builds, for running the tests under the sanitizers:
#   QUELT_SANITIZE=address  AddressSanitizer with LeakSanitizer, and
#                           UndefinedBehaviorSanitizer, every report fatal
#   QUELT_SANITIZE=thread   ThreadSanitizer
# Every target of the project is instrumented: the library, its tests, the
# tools and the fuzz targets. Such a build needs QUELT_HARDENING=OFF: the
# sanitizers bring their own checked libc calls and stack checks.
set(QUELT_SANITIZE "" CACHE STRING
  "Sanitizers to build with: empty, address (ASan+LSan+UBSan) or thread (TSan)")
set_property(CACHE QUELT_SANITIZE PROPERTY STRINGS "" address thread)

if(QUELT_SANITIZE STREQUAL "address")
  set(QUELT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(QUELT_SANITIZE STREQUAL "thread")
  set(QUELT_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT QUELT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUELT_SANITIZE is '${QUELT_SANITIZE}': use address, thread or nothing")
endif()

if(QUELT_SANITIZER_FLAGS)
  if(QUELT_HARDENING)
    message(FATAL_ERROR "QUELT_SANITIZE=${QUELT_SANITIZE} needs -DQUELT_HARDENING=OFF")
  endif()
  add_compile_options(${QUELT_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${QUELT_SANITIZER_FLAGS})
  message(STATUS "Sanitizers: ${QUELT_SANITIZE} (${QUELT_SANITIZER_FLAGS})")
endif()
