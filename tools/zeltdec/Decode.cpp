// zeltdec decode: a vendor stream file through our source, ZeltAudioDecoder
// and our WAV writer, in the runtime's filter graph without a clock.
#include "Commands.h"

#include "Archive.h"
#include "ByteInput.h"
#include "ComInit.h"
#include "Console.h"
#include "Deadline.h"
#include "DecodeFile.h"
#include "FileIdentity.h"
#include "FilterModule.h"
#include "HResultText.h"
#include "LibraryCause.h"
#include "OutputFormat.h"
#include "OutputSink.h"
#include "WavWriter.h"
#include "WaveLayout.h"
#include "WaveOutput.h"
#include "WaveSource.h"
#include "ZeltStatus.h"
#include "ZeltTimeouts.h"  // kDecodeStallMs: only a graph that has stopped moving
#include "ZeltUids.h"

#include <GraphUtil.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// How long TakeEvent waits for an event, and so about how often Run looks at the monitor and the
// stall deadline.
const long kPollMs = 100;

// Throws only for failure codes; other success codes such as S_FALSE pass.
void Check(HRESULT hr, const wchar_t *pWhat) {
  if (FAILED(hr)) Fail(ZELTDEC_GRAPH, L"%ls: %ls", pWhat, HResultText(hr).c_str());
}

template <class T> void Query(IUnknown *pUnknown, REFIID riid, ComPtr<T> &p, const wchar_t *pWhat) {
  Check(pUnknown->QueryInterface(riid, reinterpret_cast<void **>(p.ReleaseAndGetAddressOf())),
        pWhat);
}

// A bar redrawn in place on stderr; nothing when disabled.
class CProgressBar : public CDecodeMonitor {
public:
  // No percentage equals -1, so the first call draws the bar even at 0%.
  explicit CProgressBar(bool bEnabled) : m_line(bEnabled), m_nShown(-1) {}

  void Progress(double dFraction) override {
    const int nPercent = static_cast<int>(dFraction * 100 + 0.5);
    // The graph is polled several times a second; redrawing only on a new percentage keeps stderr
    // quiet.
    if (nPercent == m_nShown) return;
    m_nShown = nPercent;
    const int kWidth = 40;
    // Rounds down: 13% of 40 is 5.2, so 5 marks and 35 dots are drawn, and the bar is full only at
    // 100%.
    const int nFilled = nPercent * kWidth / 100;
    m_line.Show(Format(L"decoding [%ls%ls] %3d%%", std::wstring(nFilled, L'#').c_str(),
                       std::wstring(kWidth - nFilled, L'.').c_str(), nPercent));
  }

  bool Stopping() override { return CInterrupt::Requested(); }

  void Clear() {
    m_line.Clear();
    m_nShown = -1;
  }

private:
  CStatusLine m_line;
  int m_nShown;
};

// Source -> ZeltAudioDecoder -> WAV writer. Destroying it stops a graph
// still running and releases every filter.
class CDecodeGraph {
public:
  // Creates the graph and adds the source and the writer, still unconnected; Connect brings in the
  // decoder. COM must be initialised on the calling thread. If a step throws, the destructor does
  // not run, but the ComPtr members already set release what they hold.
  CDecodeGraph(ComPtr<CStreamSource> pSource, CWaveSampleReader *pReader, ULONGLONG cbInput,
               COutputSink *pSink)
      : m_pSource(std::move(pSource)), m_pReader(pReader), m_cbInput(cbInput), m_bRunning(false) {
    Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                           reinterpret_cast<void **>(m_pGraph.GetAddressOf())),
          L"cannot create the filter graph");
    Query(m_pGraph.Get(), IID_IMediaControl, m_pControl, L"the filter graph has no IMediaControl");
    Query(m_pGraph.Get(), IID_IMediaEvent, m_pEvent, L"the filter graph has no IMediaEvent");
    HRESULT hr = S_OK;
    m_pWriter.Attach(CWavWriter::Create(pSink, &hr));
    Check(hr, L"cannot create the WAV writer");
    Check(m_pGraph->AddFilter(m_pSource.Get(), L"Vendor stream source"), L"cannot add the source");
    Check(m_pGraph->AddFilter(m_pWriter.Get(), L"WAV writer"), L"cannot add the WAV writer");
  }

  ~CDecodeGraph() {
    // Reached with the flag set when Run threw, for instance on an interrupt or a stall. The
    // filters must stop before the reader and the sink they use are destroyed.
    if (m_bRunning) m_pControl->Stop();
  }

  // Through the registry by intelligent connect when the filter is
  // registered; otherwise, or when that fails, straight from the DLL beside
  // the program. Returns where the decoder came from.
  const wchar_t *Connect(CFilterModule *pModule) {
    if (!RegisteredServerPath().empty() &&
        SUCCEEDED(m_pGraph->Connect(m_pSource->OutputPin(), m_pWriter->InputPin()))) {
      // Intelligent connect may pick any registered filter that accepts the stream, so a
      // successful connection does not prove that ZeltAudioDecoder is in the graph.
      if (!FindDecoder()) {
        Fail(ZELTDEC_GRAPH,
             L"intelligent connect decoded the stream with another filter than ZeltAudioDecoder");
      }
      m_filterPath = RegisteredServerPath();
      return L"registered filter";
    }
    // Set before connecting, because FailForLibrary needs the path if the connection fails.
    m_filterPath = pModule->Path();
    ComPtr<IBaseFilter> &pDecoder = m_pDecoder;
    pDecoder.Attach(pModule->CreateDecoder());
    Check(m_pGraph->AddFilter(pDecoder.Get(), L"ZeltAudioDecoder"), L"cannot add ZeltAudioDecoder");
    const HRESULT hrIn = ConnectFilters(m_pGraph.Get(), m_pSource.Get(), pDecoder.Get());
    // Comes before the general check, so that a cause found in the library is reported rather than
    // the bare connection error.
    FailForLibrary(hrIn, m_filterPath);
    Check(hrIn, L"cannot connect the source to ZeltAudioDecoder");
    Check(ConnectFilters(m_pGraph.Get(), pDecoder.Get(), m_pWriter.Get()),
          L"cannot connect ZeltAudioDecoder to the WAV writer");
    return L"ZeltAudioDecodeFilter.dll beside zeltdec.exe";
  }

  // Runs until EC_COMPLETE and stops; the wall-clock seconds it took.
  double Run(CDecodeMonitor *pMonitor) {
    // Without a clock the writer does not wait for presentation times, so decoding runs as fast as
    // the filters can go. The clock has to go before the graph runs.
    Check(RemoveGraphClock(m_pGraph.Get()), L"cannot turn the graph's clock off");
    const LONGLONG llStart = CounterNow();
    Check(m_pControl->Run(), L"cannot run the graph");
    m_bRunning = true;
    // The deadline limits time without movement, not the whole decode, so a long file that keeps
    // moving never reaches it.
    CDeadline stalled = CDeadline::AfterMs(kDecodeStallMs);
    ULONGLONG cbMoved = 0;  // read and written: what shows that the graph moves
    while (!TakeEvent()) {
      if (pMonitor->Stopping()) Fail(ZELTDEC_INTERRUPTED, L"interrupted");
      const ULONGLONG cbRead = m_pReader->BytesRead();
      // An unknown length stays at 0 until the end, and an empty stream counts as complete, which
      // avoids dividing by zero. Otherwise 3000 bytes read of 12000 give 0.25.
      pMonitor->Progress(m_cbInput == ~0ull ? 0.0 : m_cbInput ? double(cbRead) / m_cbInput : 1.0);
      // Adding both counters means that a decoder still writing after the last input byte was read
      // counts as moving.
      if (cbRead + m_pWriter->DataBytes() != cbMoved) {
        cbMoved = cbRead + m_pWriter->DataBytes();
        stalled = CDeadline::AfterMs(kDecodeStallMs);
      } else if (stalled.Passed()) {
        Fail(ZELTDEC_GRAPH, L"decoding did not finish: nothing moved for %lu s (%llu bytes read)",
             kDecodeStallMs / 1000, cbRead);
      }
    }
    // Taken before Stop, so the time to shut the graph down is not counted as decoding.
    const LONGLONG llEnd = CounterNow();
    pMonitor->Progress(1.0);
    // Cleared before Stop is checked: if that throws, the destructor does not stop the graph a
    // second time.
    m_bRunning = false;
    Check(m_pControl->Stop(), L"cannot stop the graph");
    return CounterToMs(llEnd - llStart) / 1000.0;
  }

  CWavWriter *Writer() { return m_pWriter.Get(); }

  IBaseFilter *Decoder() const { return m_pDecoder.Get(); }

private:
  // One event within the poll interval: true on EC_COMPLETE, throws on a
  // graph error.
  bool TakeEvent() {
    long lCode;
    LONG_PTR lParam1, lParam2;
    // A timeout is also a failure code here, so a quiet interval just returns to the loop in Run.
    if (FAILED(m_pEvent->GetEvent(&lCode, &lParam1, &lParam2, kPollMs))) return false;
    m_pEvent->FreeEventParams(lCode, lParam1, lParam2);
    // For the completion and error events handled below, the first parameter is the HRESULT
    // itself, a plain number that remains usable after FreeEventParams.
    const HRESULT hr = static_cast<HRESULT>(lParam1);
    switch (lCode) {
    case EC_COMPLETE:
      Check(hr, L"the graph completed with an error");
      return true;
    case EC_ERRORABORT:
    case EC_ERRORABORTEX:
    case EC_STREAM_ERROR_STOPPED:
      // A failed write can surface as a graph error, so the writer is asked first. That gives the
      // output exit code instead of the graph one. The library comes next, and the general message
      // is last.
      CheckWriter();
      FailForLibrary(hr, m_filterPath);
      // An error event may carry a success code; E_FAIL takes its place so that this line throws
      // in every case.
      Check(FAILED(hr) ? hr : E_FAIL, L"decoding stopped");
      return false;
    case EC_USERABORT:
      // Fail does not return, so control cannot fall into the default case.
      Fail(ZELTDEC_GRAPH, L"decoding aborted");
    default:
      return false;
    }
  }

  void CheckWriter() {
    const HRESULT hr = m_pWriter->WriteResult();
    if (FAILED(hr)) Fail(ZELTDEC_OUTPUT, L"cannot write the output: %ls", HResultText(hr).c_str());
  }

  // The ZeltAudioDecoder that intelligent connect put in the graph.
  bool FindDecoder() {
    ComPtr<IEnumFilters> pEnum;
    if (FAILED(m_pGraph->EnumFilters(pEnum.GetAddressOf()))) return false;
    ComPtr<IBaseFilter> pFilter;
    // Releases the filter of the previous round before the next one is stored.
    while (pEnum->Next(1, pFilter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
      CLSID clsid;
      if (SUCCEEDED(pFilter->GetClassID(&clsid)) && IsEqualCLSID(clsid, CLSID_ZeltAudioDecoder)) {
        m_pDecoder = pFilter;
        return true;
      }
    }
    return false;
  }

  ComPtr<IGraphBuilder> m_pGraph;
  ComPtr<IMediaControl> m_pControl;
  ComPtr<IMediaEvent> m_pEvent;
  ComPtr<CStreamSource> m_pSource;
  ComPtr<CWavWriter> m_pWriter;
  ComPtr<IBaseFilter> m_pDecoder;
  // Not owned: the reader must outlive the graph, which DecodeFile ensures by declaring it first.
  CWaveSampleReader *const m_pReader;
  const ULONGLONG m_cbInput;  // ~0: unknown
  // True from a successful start until Run is about to stop the graph; the destructor relies on
  // it.
  bool m_bRunning;
  std::wstring m_filterPath;  // the decoder's DLL, once connected
};

}  // namespace

// False for a null decoder, one without the status interface or a failed query. The caller then
// goes on without decoder notes.
bool DecoderStatusOf(IUnknown *pDecoder, ZeltDecoderStatus *pStatus) {
  ComPtr<IZeltDecoderStatus> pReport;
  // Set before GetStatus is called, so that the decoder can tell which size of structure it was
  // given.
  pStatus->cbSize = sizeof(*pStatus);
  return pDecoder &&
         SUCCEEDED(pDecoder->QueryInterface(IID_IZeltDecoderStatus,
                                            reinterpret_cast<void **>(pReport.GetAddressOf()))) &&
         SUCCEEDED(pReport->GetStatus(pStatus));
}

void NoteDecoderStatus(const ZeltDecoderStatus &status, const CFileName &in, bool bStrict,
                       CDecodeResult *pResult) {
  // Collected apart from m_notes, so the strict check sees only what the decoder reported and a
  // failure leaves the result's notes untouched.
  std::vector<std::wstring> notes;
  if (status.cbSilence > 0) {
    pResult->m_bSilence = true;
    notes.push_back(Format(L"%.2f s of silence where the decoder gave nothing in time",
                           static_cast<double>(status.msSilence) / 1000.0));
  }
  if (status.cbPassedThrough > 0) {
    pResult->m_bPassedThrough = true;
    notes.push_back(Format(L"%lld bytes passed through undecoded: the decoder could not be opened",
                           status.cbPassedThrough));
  }
  // Strict mode turns either condition into a failure and names only the first, silence before
  // passed-through bytes.
  if (bStrict && !notes.empty()) Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), notes[0].c_str());
  pResult->m_notes.insert(pResult->m_notes.end(), notes.begin(), notes.end());
}

// Opens the input and checks its header, throwing an input error that names the file. On return
// the input is open and the rates in the layout are nonzero. DecodeFile calls it before any output
// is opened.
void OpenVendorStream(const CFileName &in, bool bStrict, CByteInput *pInput, CWaveLayout *pLayout) {
  const wchar_t *const pShown = in.Shown();
  pInput->OpenOrFail(in);
  const std::wstring error = ReadWaveLayout(pInput, false, pLayout);
  if (!error.empty()) Fail(ZELTDEC_INPUT, L"%ls: %ls", pShown, error.c_str());
  const WAVEFORMATEX &wfx = pLayout->Wfx();
  if (wfx.wFormatTag != WAVE_FORMAT_VENDOR) {
    // For an extensible header the message shows the extensible tag instead of the one in wfx.
    Fail(ZELTDEC_INPUT, L"%ls: format tag 0x%04X is not a vendor stream (tag 0x%04X expected)",
         pShown, pLayout->m_bExtensible ? WAVE_FORMAT_EXTENSIBLE : wfx.wFormatTag,
         WAVE_FORMAT_VENDOR);
  }
  // Later code divides by the byte rate, both for the expected output size and for the input's
  // duration.
  if (wfx.nAvgBytesPerSec == 0 || wfx.nSamplesPerSec == 0 || wfx.nChannels == 0) {
    Fail(ZELTDEC_INPUT, L"%ls: the format gives no rate (%lu bytes/s, %lu Hz, %u channels)", pShown,
         wfx.nAvgBytesPerSec, wfx.nSamplesPerSec, wfx.nChannels);
  }
  // Catches truncation that is visible from the size alone; DecodeFile repeats the test with the
  // bytes actually read.
  if (bStrict && pLayout->IsCutShort(pLayout->m_cbData)) {
    Fail(ZELTDEC_INPUT, L"%ls: %ls", pShown, pLayout->CutShortText(pLayout->m_cbData).c_str());
  }
}

// Scales by duration: 16000 bytes at 2000 bytes/s are 8 s, which at 176400 bytes/s of PCM makes
// 1411200. It is an estimate, used to judge whether the output may pass the RIFF size limit. An
// unknown length stays unknown.
ULONGLONG ExpectedOutputBytes(const CWaveLayout &layout, const WAVEFORMATEX &wfxOut) {
  if (layout.m_cbData == ~0ull) return ~0ull;
  return static_cast<ULONGLONG>(static_cast<double>(layout.m_cbData) /
                                layout.Wfx().nAvgBytesPerSec * wfxOut.nAvgBytesPerSec);
}

// Gives, for example, "44100 Hz stereo 16-bit PCM".
std::wstring DescribePcm(const WAVEFORMATEX &wfx) {
  const std::wstring channels = wfx.nChannels == 1   ? std::wstring(L"mono")
                                : wfx.nChannels == 2 ? std::wstring(L"stereo")
                                                     : Format(L"%u-channel", wfx.nChannels);
  return Format(L"%lu Hz %ls %u-bit PCM", wfx.nSamplesPerSec, channels.c_str(), wfx.wBitsPerSample);
}

// Validates the input, opens the output, connects and runs the graph, then checks what happened
// before committing. Every failure throws, so Commit is reached only after all the checks. Locals
// are destroyed in reverse order: the graph goes first, while COM, the sink, the reader and the
// input it uses still exist.
CDecodeResult DecodeFile(const CFileName &in, const CFileName &out, const CDecodeSettings &settings,
                         CFilterModule *pModule, CDecodeMonitor *pMonitor) {
  // The Media Foundation path does its own work from here; the filter module is not used.
  if (settings.m_bMediaFoundation) return DecodeFileMf(in, out, settings, pMonitor);
  CDecodeResult result;
  CByteInput input;
  CWaveLayout layout;
  OpenVendorStream(in, settings.m_bStrict, &input, &layout);
  CWaveSampleReader reader(&input, layout, settings.m_msPerSample);
  HRESULT hr = S_OK;
  ComPtr<CStreamSource> pSource;
  pSource.Attach(CreateWaveSource(layout, &reader, &hr));
  Check(hr, L"cannot create the source");
  // Has to come before OpenOutput: the archive's monitor creates the output folder here.
  pMonitor->BeforeOutput();
  const std::unique_ptr<COutputSink> pSink = OpenOutput(out);
  // COM is initialised per thread, and the archive calls this function on worker threads. Where
  // the thread already has it, the extra call is balanced by its own uninitialise.
  CComInit com;
  // Moving the source leaves no reference in the local pointer, which would otherwise outlast
  // COM's shutdown at the end of the function.
  CDecodeGraph graph(std::move(pSource), &reader, layout.m_cbData, pSink.get());
  result.m_pOrigin = graph.Connect(pModule);
  CWavWriter *pWriter = graph.Writer();
  // The type exists only once the pins are connected, and the file format derived from it is set
  // before the graph runs.
  const WAVEFORMATEX wfxType = *pWriter->ConnectedFormat();
  result.m_wfxOut = DecodedPcmFormat(wfxType);
  pWriter->SetFileFormat(result.m_wfxOut,
                         MayPassRiffLimit(ExpectedOutputBytes(layout, result.m_wfxOut)));
  result.m_dSeconds = graph.Run(pMonitor);

  // A graph can complete although writing or reading failed. Those two causes are tested before
  // the unfinished stream, which may be just their consequence.
  const HRESULT hrWrite = pWriter->WriteResult();
  if (FAILED(hrWrite)) {
    Fail(ZELTDEC_OUTPUT, L"cannot write %ls: %ls", out.Shown(), HResultText(hrWrite).c_str());
  }
  if (reader.ReadError()) {
    Fail(ZELTDEC_INPUT, L"cannot read %ls: %ls", in.Shown(),
         Win32ErrorText(reader.ReadError()).c_str());
  }
  if (!pWriter->IsFinished()) Fail(ZELTDEC_GRAPH, L"the graph completed before the stream ended");
  const ULONGLONG cbRead = reader.BytesRead();
  if (layout.IsCutShort(cbRead)) {
    // Known only now for standard input.
    if (settings.m_bStrict)
      Fail(ZELTDEC_INPUT, L"%ls: %ls", in.Shown(), layout.CutShortText(cbRead).c_str());
    // Outside strict mode a short input is still a success: 6000 bytes read of 8000 claimed give a
    // note, and the output is kept.
    result.m_notes.push_back(
        Format(L"truncated: decoded %llu of %llu bytes", cbRead, layout.m_cbClaimed));
  }
  ZeltDecoderStatus status = {};
  if (DecoderStatusOf(graph.Decoder(), &status)) {
    NoteDecoderStatus(status, in, settings.m_bStrict, &result);
  }
  result.m_assumed = AssumedFormatNote(wfxType, result.m_wfxOut);
  // Uses the bytes read, not the length claimed in the header, so a truncated input reports its
  // real duration.
  result.m_dInputSeconds = static_cast<double>(cbRead) / layout.Wfx().nAvgBytesPerSec;
  result.m_cbOut = pWriter->DataBytes();
  // Last step, after the strict checks too, so an output that strict mode rejects is not
  // committed.
  pSink->Commit();
  return result;
}

// Decodes one file on the calling thread. The result's notes go to stderr and one summary line
// follows; failures pass through as CToolError.
int RunDecode(const CDecodeOptions &options) {
  const CFileName &in = options.m_in, &out = options.m_out;
  const DWORD dwAttributes = GetFileAttributesW(out.m_path.c_str());
  if (!out.IsStdio() && dwAttributes != INVALID_FILE_ATTRIBUTES &&
      (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(ZELTDEC_OUTPUT,
         L"cannot write %ls: it is a directory (decode -o %ls IN... decodes into it)", out.Shown(),
         out.Shown());
  }
  // Must precede DecodeFile, which opens the output while the input is still being read.
  RefuseOutputOverInput(out, in);
  // Installed before decoding starts, so that Ctrl+C sets the flag the progress bar's Stopping
  // reads instead of ending the process.
  CInterrupt interrupt;
  CFilterModule module;  // outlives the graph and the filter made from it
  CProgressBar bar(options.m_bForceProgress || IsTerminal(GetStdHandle(STD_ERROR_HANDLE)));
  const CDecodeResult result = DecodeFile(in, out, options.m_settings, &module, &bar);
  // The notes go to the same stderr and would otherwise continue the bar's line.
  bar.Clear();
  std::vector<std::wstring> notes = result.m_notes;
  if (!result.m_assumed.empty()) notes.push_back(result.m_assumed);
  for (const std::wstring &note : notes) {
    WriteErr(Format(L"zeltdec: %ls: %ls\n", in.Shown(), note.c_str()));
  }
  const WAVEFORMATEX &wfxOut = result.m_wfxOut;
  // Derived from the bytes written: 1411200 at 176400 bytes/s are 8.000 s. Printed beside the
  // input's duration, it makes a difference between them visible.
  const double dOutputSeconds = static_cast<double>(result.m_cbOut) / wfxOut.nAvgBytesPerSec;
  const std::wstring summary = Format(
      L"decoded %ls: input %.3f s, output %llu bytes = %.3f s of %ls, %.1fx real time (%ls) -> "
      L"%ls\n",
      in.Shown(), result.m_dInputSeconds, result.m_cbOut, dOutputSeconds,
      DescribePcm(wfxOut).c_str(),
      result.m_dSeconds > 0 ? result.m_dInputSeconds / result.m_dSeconds : 0.0, result.m_pOrigin,
      out.Shown());
  // A WAVE file on standard output leaves the summary to stderr.
  if (out.IsStdio()) {
    WriteErr(summary);
  } else {
    WriteOut(summary);
  }
  return ZELTDEC_OK;
}
