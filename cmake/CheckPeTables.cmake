# Checks a Windows binary's export and import tables as objdump -p prints them.
# Fails unless the exported names are exactly EXPORTS (none if empty) and every
# imported DLL is a system DLL: the C++ runtime, libgcc and winpthread must be
# linked in, and no other symbol may leak out of the module. With VERSION
# (a.b.c.d) the binary must also carry that file and product version.
#   cmake -DOBJDUMP=... -DBINARY=... "-DEXPORTS=a;b" [-DVERSION=a.b.c.d] -P CheckPeTables.cmake
# Compared in upper case: DLL names are case-insensitive.
set(system_dll "^(KERNEL32|MSVCRT|UCRTBASE|ADVAPI32|USER32|SHELL32|WS2_32|API-MS-WIN-[A-Z0-9-]+)\\.DLL$")

execute_process(COMMAND ${OBJDUMP} -p ${BINARY} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${BINARY}")
endif()

string(REPLACE "\n" ";" lines "${dump}")
set(imports)
set(exports)
set(in_name_table FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imports ${CMAKE_MATCH_1})
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_name_table TRUE)
  elseif(in_name_table AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports ${CMAKE_MATCH_1})
  elseif(in_name_table AND line STREQUAL "")
    set(in_name_table FALSE)
  endif()
endforeach()

set(expected ${EXPORTS})
list(SORT expected)
list(SORT exports)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "${BINARY}: exported names differ.\nExpected: ${expected}\nFound: ${exports}")
endif()

set(foreign)
foreach(dll IN LISTS imports)
  string(TOUPPER "${dll}" upper)
  if(NOT upper MATCHES "${system_dll}")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${BINARY} imports non-system DLLs: ${foreign}")
endif()
# A 16-bit number as its two bytes in file order, in hexadecimal.
function(little_endian_16 number out)
  math(EXPR low "${number} & 0xff" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR high "${number} >> 8 & 0xff" OUTPUT_FORMAT HEXADECIMAL)
  set(hex "")
  foreach(byte ${low} ${high})
    string(REGEX REPLACE "^0x" "" byte "${byte}")
    string(LENGTH "${byte}" length)
    if(length EQUAL 1)
      set(byte "0${byte}")
    endif()
    string(APPEND hex "${byte}")
  endforeach()
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

if(VERSION)
  # The fixed part of the version resource: its signature and structure version,
  # then file and product version, each as two 32-bit words (a.b, then c.d)
  # whose low half holds the second number.
  string(REPLACE "." ";" parts "${VERSION}")
  list(GET parts 0 1 2 3 numbers)
  set(version_hex "")
  foreach(index 1 0 3 2)
    list(GET numbers ${index} number)
    little_endian_16(${number} hex)
    string(APPEND version_hex "${hex}")
  endforeach()
  file(READ ${BINARY} content HEX)
  string(FIND "${content}" "bd04effe00000100${version_hex}${version_hex}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${BINARY} carries no version resource with file and product version ${VERSION}")
  endif()
endif()

list(LENGTH exports export_count)
message(STATUS "${BINARY}: ${export_count} exports; imports ${imports}")
