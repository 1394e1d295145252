# Where `cmake --install` and the packages put each file.
#
# Windows: one folder to unpack beside the analyzer firmware, everything at its
# top. Elsewhere the usual tree: programs in bin/, the module with our VISA
# library in a folder of their own under the library directory (lib/pae/), so
# that our libvisa.so never stands in the system's library directories where a
# real VISA installation belongs; the header in include/, the documents in
# share/doc/pae/.
include(GNUInstallDirs)
if(WIN32)
  set(PAE_INSTALL_PROGRAM_DIR .)
  set(PAE_INSTALL_LIBRARY_DIR .)
  set(PAE_INSTALL_HEADER_DIR .)
  set(PAE_INSTALL_DOC_DIR .)
else()
  set(PAE_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(PAE_INSTALL_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/pae)
  set(PAE_INSTALL_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(PAE_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pae)
endif()

# pae-host finds the module and the VISA library beside itself (the build tree)
# or along this path from its own folder (an installation), so an installed
# tree works wherever it is unpacked.
cmake_path(ABSOLUTE_PATH PAE_INSTALL_PROGRAM_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           NORMALIZE OUTPUT_VARIABLE program_dir)
cmake_path(ABSOLUTE_PATH PAE_INSTALL_LIBRARY_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           NORMALIZE OUTPUT_VARIABLE library_dir)
file(RELATIVE_PATH PAE_LIBRARY_DIR_FROM_PROGRAM ${program_dir} ${library_dir})
if(PAE_LIBRARY_DIR_FROM_PROGRAM STREQUAL "")
  set(PAE_LIBRARY_DIR_FROM_PROGRAM .)
endif()
