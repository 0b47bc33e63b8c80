# Warnings for the project's own targets (GoogleTest is built without them).
option(ZELT_WERROR "Treat compiler warnings as errors" OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(ZELT_WERROR ON CACHE BOOL "" FORCE)
endif()

# Static runtime: built programs and DLLs import only Windows system DLLs;
# VendorDecoder.dll is loaded by its full path, never imported.
add_link_options(-static)

function(zelt_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${ZELT_WERROR}>:-Werror>)
  target_compile_definitions(${target} PRIVATE
    UNICODE _UNICODE __USE_MINGW_ANSI_STDIO=1 _WIN32_WINNT=0x0601)
endfunction()
