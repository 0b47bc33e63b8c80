# Every Windows program that CTest or a build step runs goes through
# bin/wine-run, which pins Wine to a prefix inside the build tree.
set(ZELT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix used to run built programs")
# A 64-bit tree runs in a 64-bit prefix, which runs 32-bit programs too.
# Its programs are run by the 64-bit loader itself: `wine`, the 32-bit
# loader, hands a 64-bit program to a start.exe of its own, and a signal
# sent to what it started (Ctrl+C) would reach start.exe, not the program.
# Debian keeps wine64 out of PATH, in /usr/lib/wine.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZELT_WINEARCH win64)
  find_program(ZELT_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine REQUIRED)
else()
  set(ZELT_WINEARCH win32)
  set(ZELT_WINE_LOADER wine)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh.in
               ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
