# Shared part of the cross toolchains: Windows with mingw-w64, posix thread
# model (GoogleTest needs std::mutex, which the win32 flavour lacks). The
# including file sets CMAKE_SYSTEM_PROCESSOR and ZELT_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${ZELT_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELT_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZELT_TRIPLE}-windres)
set(CMAKE_AR           ${ZELT_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${ZELT_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZELT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
