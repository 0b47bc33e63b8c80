// zeltdec: decodes vendor streams to WAV through a DirectShow graph, makes
// vendor streams from PCM, and registers the ZeltAudioDecoder filter.
#include "Commands.h"
#include "Console.h"

#include <BaseClasses.h>

#include <shellapi.h>

#include <cwchar>
#include <new>
#include <cwctype>
#include <string>
#include <vector>

// The framework's registration code expects a class table; the program
// serves no classes of its own.
CFactoryTemplate g_Templates[1] = {};
int g_cTemplates = 0;

namespace {

const wchar_t g_wszUsage[] =
    L"usage:\n"
    L"  zeltdec decode [--sample-ms N] [--progress] IN OUT.wav\n"
    L"      IN: RIFF WAVE file with format tag 0x6B68; OUT.wav: PCM as the filter emits it.\n"
    L"      --sample-ms N  push IN in samples of N ms (1 to 1000, default 40)\n"
    L"      --progress     show the progress bar even when stderr is no terminal\n"
    L"  zeltdec encode IN.wav OUT\n"
    L"      IN.wav: 16000 Hz mono 16-bit PCM; OUT: vendor stream (G.711 mu-law, tag 0x6B68)\n"
    L"  zeltdec register | unregister    run the filter DLL's DllRegisterServer / DllUnregisterServer\n"
    L"  zeltdec info                     registration, merit, file version, where the DLL loads from\n"
    L"exit codes: 0 done, 2 usage, 3 input, 4 output, 5 filter DLL or vendor library, 6 COM or graph\n";

[[noreturn]] void Usage(const std::wstring &message) {
  Fail(ZELTDEC_USAGE, L"%ls (zeltdec help shows the usage)", message.c_str());
}

DWORD ParseMilliseconds(const std::wstring &text) {
  wchar_t *pEnd = nullptr;
  const unsigned long ul = wcstoul(text.c_str(), &pEnd, 10);
  if (text.empty() || !iswdigit(text[0]) || *pEnd || ul < 1 || ul > 1000) {
    Usage(Format(L"--sample-ms needs a number of milliseconds from 1 to 1000, not '%ls'", text.c_str()));
  }
  return static_cast<DWORD>(ul);
}

// Positional arguments; options are taken out into *pOptions.
std::vector<std::wstring> ParseArguments(const std::vector<std::wstring> &args, CDecodeOptions *pOptions) {
  std::vector<std::wstring> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == L"--sample-ms") {
      if (i + 1 == args.size()) Usage(args[i] + L" needs a value");
      pOptions->m_msPerSample = ParseMilliseconds(args[++i]);
    } else if (args[i] == L"--progress") {
      pOptions->m_bForceProgress = true;
    } else if (args[i].size() > 1 && args[i][0] == L'-') {
      Usage(L"unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  return positional;
}

void ExpectCount(const std::vector<std::wstring> &positional, size_t n) {
  if (positional.size() != n) {
    Usage(positional[0] + (n == 3 ? L" takes an input and an output file" : L" takes no arguments"));
  }
}

int Run(const std::vector<std::wstring> &args) {
  CDecodeOptions options;
  const std::vector<std::wstring> positional = ParseArguments(args, &options);
  if (positional.empty()) Usage(L"no command given");
  const std::wstring &command = positional[0];
  if (command == L"help") {
    WriteOut(g_wszUsage);
    return ZELTDEC_OK;
  }
  const bool bDecodeOptions = options.m_bForceProgress || options.m_msPerSample != CDecodeOptions().m_msPerSample;
  if (bDecodeOptions && command != L"decode") Usage(command + L" takes no options");
  if (command == L"decode" || command == L"encode") {
    ExpectCount(positional, 3);
    if (command == L"encode") return RunEncode(positional[1], positional[2]);
    options.m_in = positional[1];
    options.m_out = positional[2];
    return RunDecode(options);
  }
  if (command == L"register" || command == L"unregister" || command == L"info") {
    ExpectCount(positional, 1);
    return command == L"info" ? RunInfo() : RunRegister(command == L"register");
  }
  Usage(L"unknown command '" + command + L"'");
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(argv[i]);
  if (argv) LocalFree(argv);
  if (args.size() == 1 && (args[0] == L"--help" || args[0] == L"-h")) args[0] = L"help";
  try {
    return Run(args);
  } catch (const CToolError &error) {
    WriteErr(L"zeltdec: " + error.m_message + L"\n");
    return error.m_nExit;
  } catch (const std::bad_alloc &) {
    WriteErr(L"zeltdec: out of memory\n");
    return ZELTDEC_INPUT;
  }
}
