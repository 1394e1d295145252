# What `cmake --install` puts where (the folders are in InstallLayout.cmake),
# and the packages cpack makes from it: Pae-<version>-win64.zip from the Windows
# build; from the Linux build a .tar.gz and the Debian package "pae".
# Targets are installed by name, so a program's new sources need nothing here.

install(TARGETS Pae LIBRARY DESTINATION ${PAE_INSTALL_LIBRARY_DIR} RUNTIME DESTINATION ${PAE_INSTALL_LIBRARY_DIR})
# The VISA library's import library serves no one who loads it at run time.
install(TARGETS visa
        LIBRARY DESTINATION ${PAE_INSTALL_LIBRARY_DIR}
        RUNTIME DESTINATION ${PAE_INSTALL_LIBRARY_DIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} EXCLUDE_FROM_ALL)
install(TARGETS pae-host RUNTIME DESTINATION ${PAE_INSTALL_PROGRAM_DIR})
if(TARGET dcsupply-sim)
  install(TARGETS dcsupply-sim RUNTIME DESTINATION ${PAE_INSTALL_PROGRAM_DIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/interface/Pae.h DESTINATION ${PAE_INSTALL_HEADER_DIR})
if(NOT WIN32)
  # Access to USB instruments for the plugdev group; udev reads lib/udev/rules.d under /usr and /usr/local.
  install(FILES ${PROJECT_SOURCE_DIR}/visalib/60-pae-usbtmc.rules DESTINATION lib/udev/rules.d)
endif()

# The documents the README sends its reader to, beside it as in the sources, so that
# the paths it names hold in the installed documentation folder too.
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md ${PROJECT_SOURCE_DIR}/examples/amplifier-waves.csv
        DESTINATION ${PAE_INSTALL_DOC_DIR}/examples)
foreach(folder visalib visaio dcsupply-sim)
  install(FILES ${PROJECT_SOURCE_DIR}/${folder}/README.md DESTINATION ${PAE_INSTALL_DOC_DIR}/${folder})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${PAE_INSTALL_DOC_DIR}/docs)

set(documents ${CMAKE_BINARY_DIR}/documents)
set(PAE_PACKAGE_MAINTAINER "Pae developers <pae@example.org>")
if(WIN32)
  # The README's section on installing into the analyzer and the licence, as
  # text files a Windows editor shows.
  add_custom_command(
    OUTPUT ${documents}/README.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${documents}/README.txt
            "-DSECTION=Windows: installing into the analyzer"
            "-DTITLE=Pae ${PROJECT_VERSION}: installing into the analyzer" -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/PlainText.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/PlainText.cmake
    COMMENT "Writing README.txt"
    VERBATIM)
  add_custom_command(
    OUTPUT ${documents}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/LICENSE -DOUT=${documents}/LICENSE.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/PlainText.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/PlainText.cmake
    COMMENT "Writing LICENSE.txt"
    VERBATIM)
  add_custom_target(pae_documents ALL DEPENDS ${documents}/README.txt ${documents}/LICENSE.txt)
  install(FILES ${documents}/README.txt ${documents}/LICENSE.txt DESTINATION ${PAE_INSTALL_DOC_DIR})
else()
  add_custom_command(
    OUTPUT ${documents}/copyright ${documents}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${documents}
    COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
            -DPACKAGE=pae -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${PAE_PACKAGE_MAINTAINER}"
            -DOUT_DIR=${documents} -P ${PROJECT_SOURCE_DIR}/cmake/DebianDocuments.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${PROJECT_SOURCE_DIR}/cmake/DebianDocuments.cmake
    COMMENT "Writing the copyright file and the changelog"
    VERBATIM)
  # Manual pages made from the programs' own --help (ManualPage.cmake). help2man runs
  # the programs, which a cross build cannot.
  find_program(PAE_HELP2MAN help2man)
  set(manual_pages "")
  if(PAE_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
    set(pae-host_summary "drive the Pae plug-in as a network analyzer does")
    set(dcsupply-sim_summary "simulated DC power supply speaking SCPI over TCP and VXI-11")
    foreach(program pae-host dcsupply-sim)
      if(TARGET ${program})
        add_custom_command(
          OUTPUT ${documents}/${program}.1.gz
          COMMAND ${CMAKE_COMMAND} -E make_directory ${documents}
          COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${PAE_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
                  "-DSUMMARY=${${program}_summary}" -DOUT=${documents}/${program}.1
                  -P ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
          DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake
          COMMENT "Writing the manual page of ${program}"
          VERBATIM)
        list(APPEND manual_pages ${documents}/${program}.1.gz)
      endif()
    endforeach()
    install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man not found or cross build: no manual pages")
  endif()
  add_custom_target(pae_documents ALL DEPENDS ${documents}/copyright ${documents}/changelog.gz ${manual_pages})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${documents}/copyright ${documents}/changelog.gz
          DESTINATION ${PAE_INSTALL_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME Pae)
set(CPACK_PACKAGE_VENDOR "the Pae developers")
set(CPACK_PACKAGE_CONTACT "${PAE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "power-added efficiency and DC supply traces for a network analyzer")
set(CPACK_PACKAGE_DESCRIPTION [[
Pae is a trace-calculation plug-in for the firmware of a vector network
analyzer. It adds the power-added efficiency of an amplifier and the DC
power, voltage and current of a supply read over VISA with SCPI commands.
This package holds the plug-in module for Linux, its C header, pae-host
(which drives the module as the analyzer does), dcsupply-sim (a simulated
DC supply speaking SCPI over TCP) and a small VISA library of its own,
kept in the package's own library folder; a VISA library that the
system's library search finds is used before it.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "Pae-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "Pae-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_DEBIAN_PACKAGE_NAME pae)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PAE_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ run-time libraries, found from the binaries themselves.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianWithoutLdconfig.cmake)
endif()
include(CPack)
