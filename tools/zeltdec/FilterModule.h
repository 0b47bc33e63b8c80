// Finding ZeltAudioDecoder: its registration, and its DLL beside
// zeltdec.exe, loaded without COM so that decoding needs no registration.
#ifndef ZELTDEC_FILTERMODULE_H
#define ZELTDEC_FILTERMODULE_H

#include <windows.h>
#include <strmif.h>
#include <mutex>
#include <string>

extern const wchar_t g_wszModuleName[];  // L"ZeltAudioDecodeFilter.dll"

// ZeltAudioDecodeFilter.dll, loaded from the program's directory by Load and
// freed on destruction: it must outlive every object created from it. Its
// methods may be called from several threads at once.
class CFilterModule {
public:
  CFilterModule();
  ~CFilterModule();
  CFilterModule(const CFilterModule &) = delete;
  CFilterModule &operator=(const CFilterModule &) = delete;

  // Loads the DLL (once), or throws CToolError(ZELTDEC_MODULE) saying that
  // it is missing or why it does not load. Its vendor library is not
  // looked at here: the filter loads it when a filter is made.
  void Load();
  // A new filter from the DLL's class factory (one reference); loads first.
  // Throws CToolError(ZELTDEC_MODULE) with the cause when the vendor library
  // cannot be used.
  IBaseFilter *CreateDecoder();
  // DllRegisterServer or DllUnregisterServer; loads first.
  HRESULT Register(bool bRegister);
  const std::wstring &Path() const { return m_path; }

private:
  FARPROC Export(const char *pName);

  std::wstring m_path;
  std::mutex m_mutexLoad;
  HMODULE m_hModule;
};

// The server path registered for CLSID_ZeltAudioDecoder, empty when the
// class is not registered.
std::wstring RegisteredServerPath();

// The file of the module whose code implements the object.
std::wstring ModuleOfObject(IUnknown *pUnknown);

// "1.0.0.1" from the file's version resource, or "none".
std::wstring FileVersion(const std::wstring &path);

#endif
