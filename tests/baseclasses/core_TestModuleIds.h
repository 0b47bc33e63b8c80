// Identifiers shared by FrameworkTestModule.dll and the tests that load it.
#ifndef ZELT_TESTS_CORE_TESTMODULEIDS_H
#define ZELT_TESTS_CORE_TESTMODULEIDS_H

#include <windows.h>

// The module's filter class (with setup data) and its three failing
// creation functions, each under a class id of its own.
inline constexpr CLSID CLSID_FrameworkTestFilter = {
    0xb9cc9ded, 0xa436, 0x424d, {0xa8, 0x00, 0x8e, 0xf2, 0xe9, 0xa5, 0x1c, 0x9e}};
inline constexpr CLSID CLSID_FrameworkTestNothing = {
    0x81eed8e4, 0xecf5, 0x49b1, {0xa4, 0x2e, 0x7f, 0xc8, 0x00, 0xb4, 0x66, 0x43}};
inline constexpr CLSID CLSID_FrameworkTestNothingWithError = {
    0x59b06127, 0x71bc, 0x484c, {0x91, 0x50, 0xd8, 0x4b, 0xa5, 0xe2, 0xd2, 0xfb}};
inline constexpr CLSID CLSID_FrameworkTestObjectWithError = {
    0xc231882c, 0xc363, 0x4e79, {0x85, 0xad, 0x06, 0x3a, 0xff, 0x9c, 0xe1, 0x1b}};
// In no class table.
inline constexpr CLSID CLSID_FrameworkTestUnknown = {
    0x1ad3f16b, 0x084a, 0x4689, {0x8c, 0xc1, 0x8a, 0xce, 0xde, 0xd0, 0x4d, 0x14}};

// Media types of the setup pins: no other filter registers them.
inline constexpr GUID MEDIATYPE_FrameworkTest = {
    0x03e07e1e, 0x3134, 0x445c, {0x97, 0x18, 0x87, 0x52, 0xef, 0xef, 0xfe, 0xd7}};
inline constexpr GUID MEDIASUBTYPE_FrameworkTestIn = {
    0x0d406c28, 0xd0e5, 0x4302, {0x88, 0xa4, 0x1f, 0x70, 0x8d, 0xfb, 0xf6, 0x12}};
inline constexpr GUID MEDIASUBTYPE_FrameworkTestOut = {
    0x5815ba66, 0xfb5f, 0x424d, {0xaa, 0xbd, 0x1b, 0xa3, 0xa5, 0x03, 0xfc, 0xc5}};

inline constexpr WCHAR kTestFilterName[] = L"Framework Test Filter";
// Below the merit that intelligent connect considers: the entry never
// joins another test's graph.
inline constexpr DWORD kTestFilterMerit = 0x00200000;
// What the failing creation functions report.
inline constexpr HRESULT kCreationError = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x7A01);
// The init routine leaves "load {clsid}" or "unload {clsid}" here.
inline constexpr WCHAR kInitVariable[] = L"FRAMEWORK_TEST_MODULE_INIT";

#endif
