# The two documents a Debian package carries in /usr/share/doc/pae/, made from
# the project's own: the copyright file from LICENSE, and the changelog (Debian
# format, compressed as Debian wants it) from CHANGELOG.md.
#   cmake -DLICENSE=... -DCHANGELOG=... -DPACKAGE=pae -DVERSION=... -DMAINTAINER=... -DOUT_DIR=...
#         -P DebianDocuments.cmake
# The newest changelog entry must be VERSION, the version being packaged.

# copyright, in the machine-readable format: the licence text indented, its
# empty lines as " .".
file(STRINGS "${LICENSE}" lines)
list(GET lines 0 license_name)
set(holder "")
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    string(APPEND body " .\n")
  elseif(NOT line STREQUAL license_name)
    string(APPEND body " ${line}\n")
  endif()
endforeach()
if(NOT license_name STREQUAL "MIT License" OR holder STREQUAL "")
  message(FATAL_ERROR "${LICENSE} is not the MIT licence with a copyright line")
endif()
string(REGEX REPLACE "^ \\.\n( \\.\n)*" "" body "${body}")
file(WRITE "${OUT_DIR}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PACKAGE}\n\n"
  "Files: *\nCopyright: ${holder}\nLicense: Expat\n${body}")

# changelog: one entry per "## VERSION (YYYY-MM-DD)" section, its "- " items as
# "  * " items, their continuation lines indented to match.
file(STRINGS "${CHANGELOG}" lines)
set(entries "")
set(open_entry "")
macro(close_entry)
  if(open_entry)
    string(APPEND entries "\n -- ${MAINTAINER}  ${entry_date}\n\n")
    set(open_entry "")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    close_entry()
    set(version "${CMAKE_MATCH_1}")
    if(entries STREQUAL "" AND NOT version STREQUAL VERSION)
      message(FATAL_ERROR "${CHANGELOG} begins with ${version}, not with the version ${VERSION}")
    endif()
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE entry_date
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND entries "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(open_entry TRUE)
  elseif(open_entry AND line MATCHES "^- (.*)$")
    string(APPEND entries "  * ${CMAKE_MATCH_1}\n")
  elseif(open_entry AND line MATCHES "^  +(.*)$")
    string(APPEND entries "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
if(entries STREQUAL "")
  message(FATAL_ERROR "${CHANGELOG} has no \"## VERSION (YYYY-MM-DD)\" section")
endif()
string(STRIP "${entries}" entries)
file(WRITE "${OUT_DIR}/changelog" "${entries}\n")
execute_process(COMMAND gzip -9nf "${OUT_DIR}/changelog" COMMAND_ERROR_IS_FATAL ANY)
