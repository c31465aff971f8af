# Cross build of the Windows DLL on Debian with mingw-w64 (package mingw-w64):
#   cmake -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# or simply tools/build-windows.sh. GLEW and GoogleTest come from Debian's source packages and are
# compiled for Windows as part of the build (cmake/windows_deps.cmake); nothing prebuilt is used.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QOR_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix flavour of the compilers: GCC 12's win32 thread model has no std::mutex and
# std::thread, which the program cache and the tests use. Its winpthread is linked statically.
find_program(CMAKE_C_COMPILER NAMES ${QOR_MINGW_TRIPLET}-gcc-posix ${QOR_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QOR_MINGW_TRIPLET}-g++-posix ${QOR_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and the DLL carry their C and C++ runtimes inside: a VJ machine (or wine) needs no
# libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Right after project(): the static GLEW (as GLEW::GLEW, which the top level then uses instead
# of find_package) and GoogleTest, both compiled from source for this target.
set(CMAKE_PROJECT_QorEmberlattix_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/windows_deps.cmake")

# Lets ctest in the build folder run the Windows test programs (wine on a virtual X display).
get_filename_component(_qor_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_qor_source_dir}/tools/run-under-wine.sh")
