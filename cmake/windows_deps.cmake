# Third-party libraries of the Windows cross build, compiled from Debian's source packages for
# the target (the Debian binary packages are Linux libraries and cannot be linked into a DLL).
# Included by the mingw toolchain right after project(); see cmake/toolchain-mingw64.cmake.

# ---- GLEW: `apt-get source glew`, unpacked by tools/install-windows-deps.sh --------------------
set(QOR_DEPS_DIR "/usr/local/src/qor" CACHE PATH "Where tools/install-windows-deps.sh unpacks sources")
if(NOT QOR_GLEW_SOURCE_DIR)
  file(GLOB _qor_glew_candidates LIST_DIRECTORIES true "${QOR_DEPS_DIR}/glew-*")
  list(SORT _qor_glew_candidates COMPARE NATURAL ORDER DESCENDING)
  foreach(_dir ${_qor_glew_candidates})
    if(EXISTS "${_dir}/src/glew.c" AND EXISTS "${_dir}/include/GL/glew.h")
      set(_qor_glew_found "${_dir}")
      break()
    endif()
  endforeach()
  set(QOR_GLEW_SOURCE_DIR "${_qor_glew_found}" CACHE PATH "Unpacked GLEW source (glew-x.y.z)" FORCE)
endif()
if(NOT EXISTS "${QOR_GLEW_SOURCE_DIR}/src/glew.c")
  message(FATAL_ERROR
    "The Windows build compiles GLEW from Debian's glew source package, which was not found in "
    "${QOR_DEPS_DIR}. Run tools/install-windows-deps.sh (as root), or point "
    "QOR_GLEW_SOURCE_DIR at an unpacked glew source.")
endif()
message(STATUS "GLEW for Windows from ${QOR_GLEW_SOURCE_DIR}")

# Static, so the DLL needs no glew32.dll; GLEW_STATIC must be seen by every user of the headers.
add_library(qor_glew_static STATIC "${QOR_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(qor_glew_static SYSTEM PUBLIC "${QOR_GLEW_SOURCE_DIR}/include")
target_compile_definitions(qor_glew_static PUBLIC GLEW_STATIC PRIVATE GLEW_NO_GLU)
target_link_libraries(qor_glew_static PUBLIC opengl32)
set_target_properties(qor_glew_static PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(GLEW::GLEW ALIAS qor_glew_static)

# ---- Which test folders the Windows build compiles ------------------------------------------
# Its own tests and those of the other subsystems that run unchanged under wine; the Linux build
# runs their programs there (tests/windows/CMakeLists.txt lists them). Left out: tools/ (its
# pictures need libpng, which the cross build lacks).
set(QOR_TEST_GROUPS "windows;gl;glsl;host;fx_sizes;assembly;support" CACHE STRING
    "Test folders built for Windows")

# ---- GoogleTest: the sources Debian's googletest package installs in /usr/src ----------------
if(NOT DEFINED QOR_BUILD_TESTS OR QOR_BUILD_TESTS)
  set(QOR_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  if(NOT EXISTS "${QOR_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
    message(FATAL_ERROR "The Windows tests need GoogleTest's sources in ${QOR_GOOGLETEST_SOURCE_DIR} "
                        "(Debian package googletest; tools/install-windows-deps.sh installs it).")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${QOR_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/_deps/googletest"
                   EXCLUDE_FROM_ALL)
  # find_package(GTest) in tests/ takes these targets through a config file of our own.
  set(_qor_gtest_config "${CMAKE_BINARY_DIR}/_deps/gtest-config")
  file(WRITE "${_qor_gtest_config}/GTestConfig.cmake"
    "# Generated: GoogleTest is built from source inside this build.\n"
    "if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)\n"
    "  set(GTest_FOUND FALSE)\n"
    "endif()\n")
  set(GTest_DIR "${_qor_gtest_config}" CACHE PATH "" FORCE)
endif()
