# Cross toolchain: 32-bit Windows (PE32, i386) with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELT_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
