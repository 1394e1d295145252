# A program's manual page, made by help2man from the program's own --help and
# --version, so that it says what the program says. A program with commands
# (a "commands:" list in its --help, as pae-host has) gets each command's
# --help too, in a section of its own. Written gzipped, as Debian wants it.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DSUMMARY=... -DOUT=page.1 -P ManualPage.cmake
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "\ncommands:\n[^\n]+(\n  [^\n]+)*" listed "${help}")
string(REGEX MATCHALL "\n  +[a-z][a-z-]*" commands "${listed}")
get_filename_component(name "${PROGRAM}" NAME)
set(sections "")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  execute_process(COMMAND "${PROGRAM}" ${command} --help OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  # Kept as written: backslashes and minus signs escaped, no line read as a request.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND sections ".SS \"${name} ${command}\"\n.nf\n${text}.fi\n")
endforeach()
set(include "")
if(NOT sections STREQUAL "")
  file(WRITE "${OUT}.include" "[COMMANDS]\n${sections}")
  set(include "--include=${OUT}.include")
endif()
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${SUMMARY}" ${include} "--output=${OUT}"
                        "${PROGRAM}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -9nf "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUT}.include")
