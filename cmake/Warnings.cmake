# Project-wide warning set; CI turns warnings into errors with QUELT_WERROR.
add_compile_options(-Wall -Wextra)
if(QUELT_WERROR)
  add_compile_options(-Werror)
endif()
