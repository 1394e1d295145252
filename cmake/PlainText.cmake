# Writes a Markdown text, or one section of it, as plain text with Windows line
# ends, for the Windows package.
#   cmake -DIN=README.md -DOUT=README.txt [-DSECTION=heading] [-DTITLE=text] [-DVERSION=x.y.z]
#         -P PlainText.cmake
# SECTION is the text of a heading; the section runs to the next heading of the
# same or a higher level. TITLE, when given, becomes the first line. VERSION,
# when given, stands for "<version>" in the text.
file(READ "${IN}" text)
if(DEFINED SECTION)
  string(REGEX MATCH "\n(#+) ${SECTION}\n" heading "\n${text}")
  if(NOT heading)
    message(FATAL_ERROR "${IN} has no section \"${SECTION}\"")
  endif()
  string(LENGTH "${CMAKE_MATCH_1}" level)
  string(FIND "\n${text}" "${heading}" start)
  string(LENGTH "${heading}" length)
  math(EXPR start "${start} + ${length} - 1")
  string(SUBSTRING "${text}" ${start} -1 text)
  # Up to the next heading of this level or above.
  string(REGEX MATCHALL "\n#+ " headings "${text}")
  math(EXPR longest "${level} + 2")
  foreach(next IN LISTS headings)
    string(LENGTH "${next}" length)
    if(length LESS_EQUAL longest)
      string(FIND "${text}" "${next}" end)
      string(SUBSTRING "${text}" 0 ${end} text)
      break()
    endif()
  endforeach()
endif()
string(STRIP "${text}" text)
if(DEFINED TITLE)
  string(LENGTH "${TITLE}" length)
  string(REPEAT "=" ${length} underline)
  set(text "${TITLE}\n${underline}\n\n${text}")
endif()
if(DEFINED VERSION)
  string(REPLACE "<version>" "${VERSION}" text "${text}")
endif()
# Code marks and emphasis mean nothing in a text editor.
string(REPLACE "`" "" text "${text}")
string(REPLACE "**" "" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}\r\n")
