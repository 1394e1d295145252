# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS). CPack's
# Debian generator gives a package with a shared library below /usr/lib
# maintainer scripts that run ldconfig; ours live in a private folder that the
# linker's search never sees, so the .deb is packed again without them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TEMPORARY_DIRECTORY}/without-ldconfig")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${path}")
      continue()
    endif()
    # A script that does more than the generated ldconfig call is not ours to drop.
    file(READ "${path}" code)
    string(REGEX REPLACE "#![^\n]*|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi|[ \t\n]" "" rest "${code}")
    if(NOT rest STREQUAL "")
      message(FATAL_ERROR "the ${script} of ${package} does more than call ldconfig:\n${code}")
    endif()
    file(REMOVE "${path}")
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${package}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
