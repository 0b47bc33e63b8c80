# Test programs are Windows executables; CTest runs them through bin/wine-run.
# The "wine" fixture makes the prefix and keeps one wineserver up for the run.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(ZELT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
add_subdirectory(${ZELT_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(GoogleTest)

add_test(NAME wine.start COMMAND ${CMAKE_BINARY_DIR}/wine-run --start)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine.stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# zelt_add_gtest(NAME SOURCES src... [LIBS lib...] [TIMEOUT s] [FIXTURE name])
# One CTest entry per test case, each in a process of its own, named
# <program>.<Suite>.<Case> so that names never collide across programs.
# Every program gets the shared helpers of tests/support. FIXTURE names the
# fixture the tests need in place of "wine" (a prefix of their own).
function(zelt_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;FIXTURE" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_FIXTURE)
    set(ARG_FIXTURE wine)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  zelt_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport gmock gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX ${name}.
    DISCOVERY_TIMEOUT 60
    PROPERTIES FIXTURES_REQUIRED ${ARG_FIXTURE} TIMEOUT ${ARG_TIMEOUT})
endfunction()
