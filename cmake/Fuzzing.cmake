# libFuzzer builds (fuzz/). QUELT_FUZZ=ON needs clang: it compiles every
# target with coverage for the fuzzer (-fsanitize=fuzzer-no-link) and links
# the fuzz targets with libFuzzer. Combine it with QUELT_SANITIZE=address.
# Without it the same targets are built with a plain main that replays their
# seed corpus, as tests of the normal suite.
option(QUELT_FUZZ "Build the fuzz targets with libFuzzer (needs clang)" OFF)

if(QUELT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUELT_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  message(STATUS "Fuzzing: libFuzzer targets in fuzz/")
endif()
