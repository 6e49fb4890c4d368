# Fails when the library's dynamic symbol table defines operator new or delete in any form, or
# a member of the standard library's templates (which would reach the library's allocator).
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]* (_Zn[wa][^\n]*|_Zd[la][^\n]*|_ZN?K?St[^\n]*)" found "${symbols}")
if(found)
  message(FATAL_ERROR "exported from ${LIBRARY}:\n${found}")
endif()
list(LENGTH symbols count)
message(STATUS "no allocation function exported from ${LIBRARY}")
