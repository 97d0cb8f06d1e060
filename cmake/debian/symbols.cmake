# Writes the symbols file of libquelt-core0 from the built library: every
# name exported at the version node, as dpkg takes it (C++ names in their
# mangled form), with the version that first had it.
#
#   cmake -DLIBRARY=<libquelt_core.so.N> -DNM=<nm> -DVERSION=<x.y.z>
#         -DOUTPUT=<symbols> -P symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only --with-symbol-versions ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
set(node)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ A ([A-Za-z_0-9]+)$")
    set(node ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[0-9a-f]+ [TWDBRV] ([^@ ]+)@@([A-Za-z_0-9]+)$")
    list(APPEND names "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT node OR NOT names)
  message(FATAL_ERROR "${LIBRARY} exports no versioned name")
endif()
list(SORT names)
set(text "libquelt_core.so.0 libquelt-core0 #MINVER#\n")
string(APPEND text "* Build-Depends-Package: libquelt-core-dev\n")
string(APPEND text " ${node}@${node} ${VERSION}\n")
foreach(name IN LISTS names)
  string(APPEND text " ${name} ${VERSION}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
