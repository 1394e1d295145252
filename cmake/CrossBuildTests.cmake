# Tests of a cross build (Windows, run under Wine): GoogleTest and GoogleMock
# are compiled from their sources with the project's own compiler, as no
# framework built for the target is installed, and each test program becomes
# one test that runs all its cases in a single emulator process, since starting
# the emulator costs far more than any test.
# Included at the end of project() through CMAKE_PROJECT_Pae_INCLUDE;
# PAE_GOOGLETEST_SOURCE_DIR names the top folder of the GoogleTest sources.

# The option itself is declared after project(); only an explicit OFF is seen here.
if(DEFINED PAE_BUILD_TESTS AND NOT PAE_BUILD_TESTS)
  return()
endif()
if(NOT IS_DIRECTORY "${PAE_GOOGLETEST_SOURCE_DIR}")
  message(FATAL_ERROR "PAE_GOOGLETEST_SOURCE_DIR must name the GoogleTest sources")
endif()

include(FetchContent)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# find_package(GTest) then takes these targets instead of searching the system.
FetchContent_Declare(GTest SOURCE_DIR "${PAE_GOOGLETEST_SOURCE_DIR}" OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)

foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()

# include(GoogleTest) then finds cross/GoogleTest.cmake first.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/cross)
