// zeltdec: decodes vendor streams to WAV through a DirectShow graph, makes
// vendor streams from PCM, and registers the ZeltAudioDecoder filter.
#include "Commands.h"
#include "Console.h"

#include <BaseClasses.h>

#include <shellapi.h>

#include <cwchar>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

namespace {

// The ranges and defaults in this text are enforced elsewhere: ParseArguments holds the 1000 ms
// limit and kMaxJobs the 64 graphs. Change them together.
const wchar_t g_wszDecodeUsage[] =
    L"  zeltdec decode [--engine mf] [--sample-ms N] [--strict] [--progress] IN OUT.wav\n"
    L"      IN: RIFF or RF64 WAVE file with format tag 0x6B68 (or extensible with its\n"
    L"      sub-format); OUT.wav: 16-bit PCM. - for IN or OUT: standard input or output.\n"
    L"      --sample-ms N  push IN in samples of N ms (1 to 1000, default 40)\n"
    L"      --strict       a file cut short, or one the decoder filled with silence\n"
    L"                     or passed through, is an error (exit 3) instead of decoded\n"
    L"      --progress     show the progress bar even when stderr is no terminal\n"
    L"      --engine mf    through Media Foundation's source reader and the registered\n"
    L"                     decoder MFT (default dshow: a DirectShow filter graph)\n"
    L"  zeltdec decode -o OUTDIR [--jobs N] [--overwrite] [--sample-ms N] [--strict] IN...\n"
    L"      IN: a vendor stream file, or a folder: every vendor stream in it and below it.\n"
    L"      Each becomes OUTDIR/<folders below IN>/<name>.wav; a complete output newer\n"
    L"      than its input is kept.\n"
    L"      -o, --output-dir OUTDIR  where the outputs go (folders are made as needed)\n"
    L"      --jobs N       graphs decoding at once (1 to 64, default one per processor)\n"
    L"      --overwrite    decode again where the output is already complete\n";
const wchar_t g_wszEncodeUsage[] =
    L"  zeltdec encode IN.wav OUT\n"
    L"      IN.wav: 16000 Hz mono 16-bit PCM; OUT: vendor stream (G.711 mu-law, tag 0x6B68)\n";
const wchar_t g_wszOtherUsage[] =
    L"  zeltdec register | unregister    run the filter DLL's DllRegisterServer / "
    L"DllUnregisterServer\n"
    L"  zeltdec info                     registration, merit, file version, where the DLL loads "
    L"from\n"
    L"  zeltdec --version | -h | --help  [COMMAND --help: that command's usage]\n";
const wchar_t g_wszExitCodes[] =
    L"exit codes: 0 done, 2 usage, 3 input, 4 output, 5 filter DLL or vendor library,\n"
    L"  6 COM or graph, 130 interrupted; decode -o: the highest code of the files that failed\n";

// The usage of one command, or of all.
void PrintUsage(const std::wstring &command) {
  std::wstring text = L"usage:\n";
  if (command.empty() || command == L"decode") text += g_wszDecodeUsage;
  if (command.empty() || command == L"encode") text += g_wszEncodeUsage;
  // A name that is neither decode nor encode gets this part, even an unknown one, so a request for
  // help never ends without a usage text.
  if (command.empty() || (command != L"decode" && command != L"encode")) text += g_wszOtherUsage;
  WriteOut(text + g_wszExitCodes);
}

const DWORD kMaxJobs = 64;

// Callers rely on this not returning: ParseArguments reads the next argument right after its
// check, and Run ends with a call to it instead of a return.
[[noreturn]] void Usage(const std::wstring &message) {
  Fail(ZELTDEC_USAGE, L"%ls (zeltdec help shows the usage)", message.c_str());
}

DWORD ParseNumber(const std::wstring &option, const wchar_t *pUnit, const std::wstring &text,
                  unsigned long ulMax) {
  wchar_t *pEnd = nullptr;
  const unsigned long ul = wcstoul(text.c_str(), &pEnd, 10);
  // The first character must be a digit because wcstoul would also take leading spaces and a sign,
  // turning "-1" into a huge number. *pEnd refuses trailing text such as "40ms", and a number that
  // overflows comes back as ULONG_MAX, which is above the limits used here.
  if (text.empty() || !iswdigit(text[0]) || *pEnd || ul < 1 || ul > ulMax) {
    Usage(Format(L"%ls needs a number of %ls from 1 to %lu, not '%ls'", option.c_str(), pUnit,
                 ulMax, text.c_str()));
  }
  return static_cast<DWORD>(ul);
}

// Positional arguments; options are taken out into *pOptions.
std::vector<CFileName> ParseArguments(const std::vector<CFileName> &args,
                                      CDecodeOptions *pOptions) {
  std::vector<CFileName> positional;
  // Options may stand before, between or after the positional arguments. Given twice, an option
  // with a value keeps the last one.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring &arg = args[i].m_path;
    const bool bValued = arg == L"--sample-ms" || arg == L"--jobs" || arg == L"-o" ||
                         arg == L"--output-dir" || arg == L"--engine";
    // This check is what lets the branches below use args[++i] without a bounds test. The value is
    // taken as it stands, even if it looks like an option: "-o --strict" names a folder
    // "--strict".
    if (bValued && i + 1 == args.size()) Usage(arg + L" needs a value");
    if (arg == L"--sample-ms") {
      pOptions->m_settings.m_msPerSample =
          ParseNumber(arg, L"milliseconds", args[++i].m_path, 1000);
    } else if (arg == L"--engine") {
      const std::wstring &engine = args[++i].m_path;
      if (engine != L"mf" && engine != L"dshow") Usage(L"--engine is dshow or mf, not " + engine);
      pOptions->m_settings.m_bMediaFoundation = engine == L"mf";
    } else if (arg == L"--jobs") {
      pOptions->m_cJobs = ParseNumber(arg, L"graphs", args[++i].m_path, kMaxJobs);
    } else if (bValued) {
      // Only -o and --output-dir get this far; another option with a value needs its own branch
      // above, or its value would become the output folder.
      pOptions->m_outDir = args[++i];
      // An empty folder name has to be refused here, since RunDecodeCommand takes an empty
      // m_outDir to mean that -o was not given.
      if (pOptions->m_outDir.m_path.empty()) Usage(arg + L" needs a folder");
    } else if (arg == L"--progress") {
      pOptions->m_bForceProgress = true;
    } else if (arg == L"--overwrite") {
      pOptions->m_bOverwrite = true;
    } else if (arg == L"--strict") {
      pOptions->m_settings.m_bStrict = true;
    } else if (arg == L"--help" || arg == L"-h") {
      pOptions->m_bHelp = true;
    } else if (arg == L"--version") {
      pOptions->m_bVersion = true;
    } else if (arg.size() > 1 && arg[0] == L'-') {
      Usage(L"unknown option " + arg);
    } else {
      // A lone "-" comes here too, as the name for standard input or output; the size test above
      // keeps it from being an unknown option.
      positional.push_back(args[i]);
    }
  }
  return positional;
}

// n includes the command itself, so 3 means the command and two files. The list must not be empty,
// as the message begins with its first entry.
void ExpectCount(const std::vector<CFileName> &positional, size_t n) {
  if (positional.size() != n) {
    Usage(positional[0].m_path +
          (n == 3 ? L" takes an input and an output file" : L" takes no arguments"));
  }
}

int RunDecodeCommand(const std::vector<CFileName> &positional, CDecodeOptions *pOptions) {
  // The output folder chooses the mode: with it, everything after the command is an input; without
  // it, there must be exactly one input and one output.
  if (!pOptions->m_outDir.m_path.empty()) {
    if (positional.size() < 2) Usage(L"decode -o OUTDIR takes one or more inputs");
    pOptions->m_inputs.assign(positional.begin() + 1, positional.end());
    return RunDecodeArchive(*pOptions);
  }
  // ParseNumber refuses 0, so a nonzero m_cJobs means that --jobs was given.
  if (pOptions->m_cJobs || pOptions->m_bOverwrite) {
    Usage(L"--jobs and --overwrite go with -o OUTDIR");
  }
  ExpectCount(positional, 3);
  pOptions->m_in = positional[1];
  pOptions->m_out = positional[2];
  return RunDecode(*pOptions);
}

int Run(const std::vector<CFileName> &args) {
  CDecodeOptions options;
  const std::vector<CFileName> positional = ParseArguments(args, &options);
  // Version and help come before the checks on the command, so they work without one. Bad options
  // still fail first, in ParseArguments.
  if (options.m_bVersion) {
    WriteOut(L"zeltdec " ZELTDEC_VERSION L"\n");
    return ZELTDEC_OK;
  }
  if (options.m_bHelp || (!positional.empty() && positional[0].m_path == L"help")) {
    // "zeltdec decode --help" prints the usage of decode; "zeltdec --help" and anything that
    // starts with "help" print it all.
    PrintUsage(positional.empty() || positional[0].m_path == L"help" ? std::wstring()
                                                                     : positional[0].m_path);
    return ZELTDEC_OK;
  }
  if (positional.empty()) Usage(L"no command given");
  const std::wstring &command = positional[0].m_path;
  // A fresh object supplies the default sample length for the comparison, so the number is not
  // repeated here.
  const CDecodeOptions defaults;
  const bool bDecodeOptions =
      options.m_bForceProgress ||
      options.m_settings.m_msPerSample != defaults.m_settings.m_msPerSample ||
      options.m_settings.m_bStrict || !options.m_outDir.m_path.empty() || options.m_cJobs ||
      options.m_bOverwrite;
  if (bDecodeOptions && command != L"decode") Usage(command + L" takes no options");
  if (command == L"decode") return RunDecodeCommand(positional, &options);
  if (command == L"encode") {
    ExpectCount(positional, 3);
    return RunEncode(positional[1], positional[2]);
  }
  if (command == L"register" || command == L"unregister" || command == L"info") {
    ExpectCount(positional, 1);
    return command == L"info" ? RunInfo() : RunRegister(command == L"register");
  }
  Usage(L"unknown command '" + command + L"'");
}

// Argument n as the user gave it. scripts/zeltdec, which hands Linux paths
// on as Windows ones, puts the text it was given in ZELTDEC_SHOWN_<n>.
CFileName Argument(int n, const wchar_t *pArgument) {
  const std::wstring name = L"ZELTDEC_SHOWN_" + std::to_wstring(n);
  // Asked without a buffer, the call returns the size with the terminating null, or 0 for an unset
  // variable. A value of "a.wav" gives 6.
  std::wstring shown(GetEnvironmentVariableW(name.c_str(), nullptr, 0), L'\0');
  if (shown.empty()) return CFileName(pArgument);
  // The second call returns the length without the null, 5 for "a.wav", so the resize cuts the
  // terminator off. An empty value ends up as 0 and falls back to the argument itself.
  shown.resize(GetEnvironmentVariableW(name.c_str(), &shown[0], static_cast<DWORD>(shown.size())));
  return shown.empty() ? CFileName(pArgument) : CFileName(pArgument, shown, L'/');
}

}  // namespace

int main() {
  int argc = 0;
  // Taken from the wide command line because main's own arguments would be in the ANSI code page,
  // which cannot hold every file name. If the split fails, args stays empty and Run reports that
  // no command was given.
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<CFileName> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(Argument(i, argv[i]));
  // CommandLineToArgvW returns the pointers and strings as one block, so a single LocalFree
  // releases them all.
  if (argv) LocalFree(argv);
  try {
    return Run(args);
  } catch (const CToolError &error) {
    // The error brings its own exit code, so code at any depth can end the run with the right one.
    // The message goes to stderr, as stdout may be carrying the decoded output.
    WriteErr(L"zeltdec: " + error.m_message + L"\n");
    return error.m_nExit;
  } catch (const std::bad_alloc &) {
    WriteErr(L"zeltdec: out of memory\n");
    // Running out of memory has no exit code of its own and shares the one for input errors.
    return ZELTDEC_INPUT;
  }
}
