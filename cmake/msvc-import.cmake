# The import library an MSVC host links tessarine.dll with: tessarine.def
# names the C functions the DLL exports (the C++ names follow the MinGW ABI,
# which MSVC cannot call), and dlltool makes tessarine.lib from it.
#   cmake -DDLL=tessarine.dll -DOBJDUMP=... -DDLLTOOL=... -DDEF=tessarine.def -DLIB=tessarine.lib -P msvc-import.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL}: ${failed}")
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] tessarine_[A-Za-z0-9_]+" entries "${table}")
set(names "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\] " "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${DLL} exports no tessarine_ function")
endif()
get_filename_component(dll_name "${DLL}" NAME)
list(JOIN names "\n    " lines)
file(WRITE "${DEF}" "LIBRARY ${dll_name}\nEXPORTS\n    ${lines}\n")
execute_process(COMMAND "${DLLTOOL}" --machine i386:x86-64 --input-def "${DEF}" --dllname "${dll_name}"
                        --output-lib "${LIB}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} could not make ${LIB}")
endif()
