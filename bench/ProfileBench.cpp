/*
 * Times a graph run from outside the decoder and turns the stamps into per-sample rows.
 * ProfileGraph builds the graph, installs the hooks and resets the recorder; RunPatched then swaps
 * three interface-table slots and runs it. Each Receive on the decoder's pin brackets one sample:
 * the patched entries, OnCall and ZeltReceiveMark fill g_rec while it lasts, and EndSample reduces
 * that to rows. Summarise makes means and medians of them afterwards, which PrintProfiles lays out
 * in columns. The patched entries are plain functions with no context of their own, so everything
 * goes through the one global recorder and profiled runs must not overlap.
 */
#include "ProfileBench.h"

#include <cstdio>
#include <cstring>

#include "BenchOptions.h"
#include "CallObserver.h"
#include "ConverterProbe.h"
#include "FilterProbe.h"
#include "GraphUtil.h"
#include "Hooks.h"
#include "ImportPatch.h"
#include "ReceiveMarks.h"

namespace {

// The modules whose kernel calls the profile sees: ours and the runtime's
// (allocators, the ACM Wrapper).
const char kProfileSyncModules[] =
    "zelt_bench.exe\0ZeltAudioDecodeFilter.dll\0ZeltAudioDecodeFilterProfile.dll\0"
    "VendorDecoder.dll\0quartz.dll\0";

// --- Interface-table patches -------------------------------------------------

// Replaces slot iSlot of pInterface's table (shared by every object of its
// class) until Restore.
class CSlotPatch {
public:
  CSlotPatch() = default;
  ~CSlotPatch() { Restore(); }
  // Two copies would both write the slot back, the later one perhaps over a newer patch.
  CSlotPatch(const CSlotPatch &) = delete;
  CSlotPatch &operator=(const CSlotPatch &) = delete;

  // The slot's function before the patch.
  void *Patch(IUnknown *pInterface, int iSlot, void *pHook) {
    // A COM interface pointer points at the object's table pointer, so one dereference gives the
    // table and iSlot counts entries in it.
    void **ppSlot = *reinterpret_cast<void ***>(pInterface) + iSlot;
    m_pOriginal = *ppSlot;
    // m_ppSlot is set only when the write succeeded, so Restore leaves a table alone that was
    // never changed.
    if (WriteSlot(ppSlot, pHook)) m_ppSlot = ppSlot;
    return m_pOriginal;
  }
  void Restore() {
    if (m_ppSlot) WriteSlot(m_ppSlot, m_pOriginal);
    // Clearing the slot makes a second Restore, such as the destructor's after an explicit one, do
    // nothing.
    m_ppSlot = nullptr;
  }

private:
  void **m_ppSlot = nullptr;
  void *m_pOriginal = nullptr;
};

// Slots count from 0 and IUnknown takes the first three: three more methods put Receive at 3 + 3 =
// 6, four more put GetBuffer at 3 + 4 = 7.
const int kSlotReceive = 6;    // IMemInputPin: IUnknown, GetAllocator, NotifyAllocator,
                               // GetAllocatorRequirements, Receive
const int kSlotGetBuffer = 7;  // IMemAllocator: IUnknown, SetProperties, GetProperties,
                               // Commit, Decommit, GetBuffer

typedef HRESULT(STDMETHODCALLTYPE *PFN_RECEIVE)(IMemInputPin *, IMediaSample *);
// The hooks are free functions, so the interface pointer that a method call passes implicitly is
// their explicit first parameter.
typedef HRESULT(STDMETHODCALLTYPE *PFN_GETBUFFER)(IMemAllocator *, IMediaSample **,
                                                  REFERENCE_TIME *, REFERENCE_TIME *, DWORD);

// --- The recorder ------------------------------------------------------------

// A hooked call on the streaming thread during one sample.
struct CCall {
  ObservedCall m_kind;
  // An index as HookedModuleIndex returns it, compared with the m_i fields of the recorder.
  int m_iModule;
  // For OBS_ENTERCS this is compared with the addresses of the two locks in the recorder.
  const void *m_pObject;
  // Both times are counter ticks; Us turns a difference of them into microseconds.
  LONGLONG m_llStart;
  LONGLONG m_llEnd;
};

// The other kinds (ACM calls, VD_InputData, critical sections) are recorded during a sample too,
// but stay out of the kernel-call counts.
bool IsKernelCall(ObservedCall kind) {
  return kind == OBS_SETEVENT || kind == OBS_RESETEVENT || kind == OBS_WAIT ||
         kind == OBS_RELEASESEM;
}

// The per-sample fields have no lock because the streaming thread alone is let through to them.
// Threads other than that one and the control thread touch only the m_cOther and m_llOther totals,
// with interlocked operations, since several may arrive at once.
struct CRecorder {
  // Set up before the run.
  IMemInputPin *m_pDecoderPin;
  IMemInputPin *m_pSinkPin;
  IMemAllocator *m_pSinkAllocator;
  PFN_RECEIVE m_pfnDecoderReceive;
  PFN_RECEIVE m_pfnSinkReceive;
  PFN_GETBUFFER m_pfnGetBuffer;
  int m_iFilter, m_iLibrary, m_iRuntime, m_iProgram;
  const void *m_pConverterLock;
  const void *m_pFormatLock;

  // The streaming thread: the one that calls the decoder's Receive; the
  // thread that runs the graph (its calls are not the samples').
  volatile DWORD m_dwThread;
  DWORD m_dwControlThread;
  bool m_bInReceive;
  // In these stamps and the marks, 0 means that the point was not reached in this sample; for
  // m_llLastOut it means that no sample has ended yet.
  LONGLONG m_llReceiveIn, m_llReceiveOut, m_llLastOut;
  LONGLONG m_llGetBufferIn, m_llGetBufferOut, m_llSinkIn, m_llSinkOut;
  LONGLONG m_llMarks[RECEIVE_MARK_COUNT];
  static const int kMaxCalls = 256;
  CCall m_calls[kMaxCalls];
  int m_cCalls;
  // Kernel calls of the source since the last Receive; of the other threads
  // (the library's), with the waits apart: a wait's span is mostly idle.
  LONG m_cSourceCalls;
  LONGLONG m_llSourceCalls;
  volatile LONG m_cOtherCalls;
  volatile LONG m_cOtherWaits;
  volatile LONGLONG m_llOtherCalls;

  // One value per sample in which the row applied, so the rows may differ in length.
  std::vector<double> m_rows[ROW_COUNT];
};

CRecorder g_rec;

double Us(LONGLONG ll) { return CounterMicroseconds(ll); }

// StartRecorder sets m_dwThread to 0, which is no running thread's id, so this is false everywhere
// until the first Receive.
bool OnStreamingThread() { return GetCurrentThreadId() == g_rec.m_dwThread; }

// Receives each hooked call after it has ended and sorts it by thread and moment: other threads go
// into run totals, the gap between two Receives into the source's sums, and a call during Receive
// into m_calls for EndSample to sort out.
void OnCall(ObservedCall kind, int iModule, const void *pObject, LONGLONG llStart, LONGLONG llEnd) {
  if (!OnStreamingThread()) {
    // The control thread only runs the graph; its waits belong to no sample.
    if (!IsKernelCall(kind) || GetCurrentThreadId() == g_rec.m_dwControlThread) return;
    InterlockedIncrement(&g_rec.m_cOtherCalls);
    if (kind == OBS_WAIT) {
      InterlockedIncrement(&g_rec.m_cOtherWaits);
    } else {
      InterlockedExchangeAdd64(&g_rec.m_llOtherCalls, llEnd - llStart);
    }
    return;
  }
  if (!g_rec.m_bInReceive) {
    if (IsKernelCall(kind)) {
      ++g_rec.m_cSourceCalls;
      g_rec.m_llSourceCalls += llEnd - llStart;
    }
    return;
  }
  // Calls past the 256th of one sample are dropped, so that sample's sums cover the first 256
  // only.
  if (g_rec.m_cCalls < CRecorder::kMaxCalls) {
    g_rec.m_calls[g_rec.m_cCalls++] = {kind, iModule, pObject, llStart, llEnd};
  }
}

// --- Per sample ----------------------------------------------------------------

void Add(ProfileRow row, double d) { g_rec.m_rows[row].push_back(d); }

// Both bounds are inclusive, so an inner call that shares a counter tick with the outer one's
// start or end still counts as inside.
bool Within(const CCall &inner, const CCall &outer) {
  return inner.m_llStart >= outer.m_llStart && inner.m_llEnd <= outer.m_llEnd;
}

// Tells whether the call happened inside a VD_InputData call. An inner call ends first and is
// recorded before the one around it, so the whole list is searched, which is possible only after
// Receive has returned. The address test keeps a call from enclosing itself; the argument must
// therefore be an element of m_calls, not a copy.
bool WithinInput(const CCall &call) {
  for (int i = 0; i < g_rec.m_cCalls; ++i) {
    const CCall &outer = g_rec.m_calls[i];
    if (outer.m_kind == OBS_VDINPUT && &outer != &call && Within(call, outer)) return true;
  }
  return false;
}

// The sums of the decoder module's calls in Transform, and the kernel calls.
struct CCallSums {
  // Indexed by ProfileRow; only the rows that SumCall adds to are used. The slot ROW_KERNELIN_N
  // holds both count and ticks, and EndSample reads ROW_KERNELIN_US from its ticks.
  LONGLONG m_ll[ROW_COUNT] = {};
  LONG m_c[ROW_COUNT] = {};
  void Add(ProfileRow row, const CCall &call) {
    m_ll[row] += call.m_llEnd - call.m_llStart;
    ++m_c[row];
  }
};

ProfileRow KernelModuleRow(int iModule) {
  if (iModule == g_rec.m_iRuntime) return ROW_KIN_RUNTIME;
  if (iModule == g_rec.m_iFilter) return ROW_KIN_FILTER;
  if (iModule == g_rec.m_iLibrary) return ROW_KIN_LIBRARY;
  // ROW_COUNT stands for no row: such a call is in the total of kernel calls but in none of the
  // four module rows, which can therefore add up to less than the total.
  return iModule == g_rec.m_iProgram ? ROW_KIN_SINK : ROW_COUNT;
}

void SumCall(const CCall &call, CCallSums *pSums) {
  if (IsKernelCall(call.m_kind)) {
    pSums->Add(ROW_KERNELIN_N, call);
    const ProfileRow row = KernelModuleRow(call.m_iModule);
    if (row != ROW_COUNT) pSums->Add(row, call);
  }
  // Counted before the module test below, so ACM calls from any hooked module are taken.
  if (call.m_kind == OBS_ACM) pSums->Add(ROW_ACM, call);
  if (call.m_iModule != g_rec.m_iFilter) return;
  // A wait or lock entry inside VD_InputData is already part of that call's span. Counting it
  // again would take it from Transform twice: with 30 us in VD_InputData, 10 of them waiting, the
  // parts must come to 30 and not 40.
  const bool bInInput = WithinInput(call);
  if (call.m_kind == OBS_VDINPUT) {
    pSums->Add(ROW_VDINPUT, call);
  } else if (call.m_kind == OBS_WAIT && !bInInput) {
    pSums->Add(ROW_FRAMEWAIT, call);
  } else if (call.m_kind == OBS_ENTERCS && !bInInput) {
    // Locks are told apart by address alone; entries to other critical sections go into no row.
    if (call.m_pObject == g_rec.m_pConverterLock) pSums->Add(ROW_CONVLOCK, call);
    if (call.m_pObject == g_rec.m_pFormatLock) pSums->Add(ROW_FORMATLOCK, call);
  }
}

// True when each mark was hit in this sample and they are in ascending order. Without marks, as on
// the paths other than PATH_ZELT_MARKED, they are all still 0 from DecoderReceive's reset.
bool MarksComplete() {
  for (int i = 0; i < RECEIVE_MARK_COUNT; ++i) {
    if (!g_rec.m_llMarks[i] || (i && g_rec.m_llMarks[i] < g_rec.m_llMarks[i - 1])) return false;
  }
  return true;
}

// Meaningful only once MarksComplete has returned true; with a mark missing the difference would
// be a raw counter value.
double MarkSpan(ReceiveMarkId from, ReceiveMarkId to) {
  return Us(g_rec.m_llMarks[to] - g_rec.m_llMarks[from]);
}

// Adds the rows that need the marks. The lock, VD_InputData and wait sums are added here as well,
// not in EndSample, because they are shown as parts of Transform and the remainder is worked out
// from them.
void AddMarkRows(const CCallSums &sums) {
  if (!MarksComplete()) return;
  Add(ROW_M_LOCK, MarkSpan(RECEIVE_MARK_ENTER, RECEIVE_MARK_LOCKED));
  Add(ROW_M_CHECKS, MarkSpan(RECEIVE_MARK_LOCKED, RECEIVE_MARK_CHECKED));
  Add(ROW_M_INPROPS, MarkSpan(RECEIVE_MARK_CHECKED, RECEIVE_MARK_PROPS));
  Add(ROW_M_TYPE, MarkSpan(RECEIVE_MARK_PROPS, RECEIVE_MARK_TYPE));
  Add(ROW_M_OUTPROPS, MarkSpan(RECEIVE_MARK_BUFFER, RECEIVE_MARK_OUTPROPS));
  const double dTransform = MarkSpan(RECEIVE_MARK_OUTPROPS, RECEIVE_MARK_TRANSFORM);
  Add(ROW_M_TRANSFORM, dTransform);
  Add(ROW_M_RELEASE, MarkSpan(RECEIVE_MARK_DELIVER, RECEIVE_MARK_RELEASE));
  Add(ROW_M_UNLOCK, MarkSpan(RECEIVE_MARK_RELEASE, RECEIVE_MARK_EXIT));
  double dParts = 0;
  for (ProfileRow row : {ROW_FORMATLOCK, ROW_VDINPUT, ROW_FRAMEWAIT, ROW_CONVLOCK}) {
    Add(row, Us(sums.m_ll[row]));
    dParts += Us(sums.m_ll[row]);
  }
  // What the four parts leave of Transform: 50 us with parts of 1, 30, 8 and 1 leaves 10. This
  // holds only while the parts do not overlap, which is why SumCall skips calls nested in
  // VD_InputData.
  Add(ROW_TRANSFORMREST, dTransform - dParts);
}

// Turns the finished sample's stamps and calls into rows. It must run after m_llReceiveOut is
// taken and before DecoderReceive clears the source's sums.
void EndSample() {
  if (g_rec.m_llLastOut) Add(ROW_SOURCE, Us(g_rec.m_llReceiveIn - g_rec.m_llLastOut));
  Add(ROW_RECEIVE, Us(g_rec.m_llReceiveOut - g_rec.m_llReceiveIn));
  // A sample that asked for no output buffer or delivered nothing gets none of these five rows.
  // Otherwise they split Receive without gaps: entered at 0, GetBuffer 10 to 14, sink 40 to 45,
  // left at 50 gives 10 + 4 + 26 + 5 + 5 = 50. If a Receive delivers more than once, the stamps
  // are those of the last time.
  if (g_rec.m_llGetBufferOut && g_rec.m_llSinkOut) {
    Add(ROW_BEFORE, Us(g_rec.m_llGetBufferIn - g_rec.m_llReceiveIn));
    Add(ROW_GETBUFFER, Us(g_rec.m_llGetBufferOut - g_rec.m_llGetBufferIn));
    Add(ROW_BETWEEN, Us(g_rec.m_llSinkIn - g_rec.m_llGetBufferOut));
    Add(ROW_DELIVER, Us(g_rec.m_llSinkOut - g_rec.m_llSinkIn));
    Add(ROW_AFTER, Us(g_rec.m_llReceiveOut - g_rec.m_llSinkOut));
  }
  CCallSums sums;
  for (int i = 0; i < g_rec.m_cCalls; ++i) SumCall(g_rec.m_calls[i], &sums);
  AddMarkRows(sums);
  // Left out when there were no ACM calls, so the column shows a dash instead of zero.
  if (sums.m_c[ROW_ACM]) Add(ROW_ACM, Us(sums.m_ll[ROW_ACM]));
  // The counts go in even when they are 0, so that their means are taken over all samples.
  Add(ROW_KERNELIN_N, sums.m_c[ROW_KERNELIN_N]);
  Add(ROW_KERNELIN_US, Us(sums.m_ll[ROW_KERNELIN_N]));
  for (ProfileRow row : {ROW_KIN_RUNTIME, ROW_KIN_FILTER, ROW_KIN_LIBRARY, ROW_KIN_SINK}) {
    Add(row, sums.m_c[row]);
  }
  // These sums belong to the gap before this Receive, and the first sample has no earlier Receive
  // to start that gap.
  if (g_rec.m_llLastOut) {
    Add(ROW_KERNELOUT_N, g_rec.m_cSourceCalls);
    Add(ROW_KERNELOUT_US, Us(g_rec.m_llSourceCalls));
  }
  // Comes last, since the tests above need the previous sample's value.
  g_rec.m_llLastOut = g_rec.m_llReceiveOut;
}

// --- The patched entries -------------------------------------------------------

HRESULT STDMETHODCALLTYPE DecoderReceive(IMemInputPin *pThis, IMediaSample *pSample) {
  // The table is shared by the class, so other pins arrive here too and are passed straight on.
  if (pThis != g_rec.m_pDecoderPin) return g_rec.m_pfnDecoderReceive(pThis, pSample);
  // Set before the real call, so that the hooks, marks and inner entries recognise the thread from
  // the first sample on.
  g_rec.m_dwThread = GetCurrentThreadId();
  g_rec.m_llGetBufferIn = g_rec.m_llGetBufferOut = g_rec.m_llSinkIn = g_rec.m_llSinkOut = 0;
  memset(g_rec.m_llMarks, 0, sizeof(g_rec.m_llMarks));
  g_rec.m_cCalls = 0;
  g_rec.m_bInReceive = true;
  g_rec.m_llReceiveIn = CounterNow();
  const HRESULT hr = g_rec.m_pfnDecoderReceive(pThis, pSample);
  g_rec.m_llReceiveOut = CounterNow();
  // Cleared before EndSample, so that hooked calls made by the bookkeeping are not added to
  // m_calls while it is being read.
  g_rec.m_bInReceive = false;
  EndSample();
  // Cleared after EndSample has used them, which also drops whatever the bookkeeping itself added;
  // the next gap starts from zero.
  g_rec.m_cSourceCalls = 0;
  g_rec.m_llSourceCalls = 0;
  return hr;
}

HRESULT STDMETHODCALLTYPE SinkReceive(IMemInputPin *pThis, IMediaSample *pSample) {
  // The thread is checked as well as the pin, because a call from elsewhere would overwrite the
  // stamps of the sample in progress.
  if (pThis != g_rec.m_pSinkPin || !OnStreamingThread()) {
    return g_rec.m_pfnSinkReceive(pThis, pSample);
  }
  g_rec.m_llSinkIn = CounterNow();
  const HRESULT hr = g_rec.m_pfnSinkReceive(pThis, pSample);
  g_rec.m_llSinkOut = CounterNow();
  return hr;
}

HRESULT STDMETHODCALLTYPE SinkGetBuffer(IMemAllocator *pThis, IMediaSample **ppSample,
                                        REFERENCE_TIME *ptStart, REFERENCE_TIME *ptStop,
                                        DWORD dwFlags) {
  if (pThis != g_rec.m_pSinkAllocator || !OnStreamingThread()) {
    return g_rec.m_pfnGetBuffer(pThis, ppSample, ptStart, ptStop, dwFlags);
  }
  // The span includes the time GetBuffer blocks until a buffer is free.
  g_rec.m_llGetBufferIn = CounterNow();
  const HRESULT hr = g_rec.m_pfnGetBuffer(pThis, ppSample, ptStart, ptStop, dwFlags);
  g_rec.m_llGetBufferOut = CounterNow();
  return hr;
}

// --- Set-up and summary --------------------------------------------------------

// The decoder's input pin and the sink's, as IMemInputPin, with references.
HRESULT MemInputPins(CBenchGraph &graph, IMemInputPin **ppDecoder, IMemInputPin **ppSink) {
  IPin *pPin = nullptr;
  HRESULT hr = FindPinByDirection(graph.Decoder(), PINDIR_INPUT, &pPin);
  if (FAILED(hr)) return hr;
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(ppDecoder));
  pPin->Release();
  if (FAILED(hr)) return hr;
  // If this fails, the decoder's pointer already holds a reference; RunPatched releases whichever
  // pointers are not null.
  return graph.Sink()->InputPin()->QueryInterface(IID_IMemInputPin,
                                                  reinterpret_cast<void **>(ppSink));
}

// Resets g_rec for one run. It needs the graph built, for the filter's lock addresses, and must be
// called on the thread that will run the graph, as it notes that thread's id.
void StartRecorder(DecoderPath path, CBenchGraph &graph) {
  for (std::vector<double> &row : g_rec.m_rows) {
    row.clear();
    // Room for 16384 samples in each row, so that up to there push_back allocates nothing while
    // the graph is being timed.
    row.reserve(1 << 14);
  }
  g_rec.m_dwThread = 0;
  g_rec.m_dwControlThread = GetCurrentThreadId();
  g_rec.m_bInReceive = false;
  g_rec.m_llLastOut = 0;
  g_rec.m_cSourceCalls = g_rec.m_cOtherCalls = g_rec.m_cOtherWaits = 0;
  g_rec.m_llSourceCalls = g_rec.m_llOtherCalls = 0;
  // The marked path loads another DLL, and calls are credited to the filter by this index, so the
  // name has to match the path.
  g_rec.m_iFilter = HookedModuleIndex(path == PATH_ZELT_MARKED ? "ZeltAudioDecodeFilterProfile.dll"
                                                               : "ZeltAudioDecodeFilter.dll");
  g_rec.m_iLibrary = HookedModuleIndex("VendorDecoder.dll");
  g_rec.m_iRuntime = HookedModuleIndex("quartz.dll");
  g_rec.m_iProgram = HookedModuleIndex("zelt_bench.exe");
  g_rec.m_pConverterLock = g_rec.m_pFormatLock = nullptr;
  // The cast below holds only for our own filter; the ACM path's decoder is a different class.
  if (path != PATH_ACM) {
    // The bench is built from the filter's own headers: the probe finds the
    // locks where the DLL has them.
    CAudioDecodeFilter *pFilter = static_cast<CAudioDecodeFilter *>(graph.Decoder());
    g_rec.m_pConverterLock =
        &COwnerLockProbe::Section(CConverterProbe::AccumLock(CFilterProbe::Converter(pFilter)));
    g_rec.m_pFormatLock = CFilterProbe::FormatLock(pFilter);
  }
}

// An empty vector gives m_c = 0, by which PrintProfiles knows that the row does not apply.
CProfileStat Stat(const std::vector<double> &v) {
  return {Mean(v), Median(v), static_cast<LONG>(v.size())};
}

// Calls on other threads cannot be tied to one sample, so their run totals are divided by the
// sample count: 600 calls over 200 samples give 3.00. They have no median, hence the 0. With no
// samples the divisor is 1 and m_c is 0, so those rows print as a dash.
void Summarise(LONG cSamples, CProfile *pProfile) {
  for (int r = 0; r < ROW_COUNT; ++r) pProfile->m_rows[r] = Stat(g_rec.m_rows[r]);
  const double dSamples = cSamples > 0 ? cSamples : 1;
  pProfile->m_rows[ROW_OTHER_N] = {g_rec.m_cOtherCalls / dSamples, 0, cSamples};
  pProfile->m_rows[ROW_OTHER_WAITS] = {g_rec.m_cOtherWaits / dSamples, 0, cSamples};
  pProfile->m_rows[ROW_OTHER_US] = {Us(g_rec.m_llOtherCalls) / dSamples, 0, cSamples};
  pProfile->m_cSamples = cSamples;
}

// Patches the three entries for the length of one run and undoes it all before returning, whether
// or not the run succeeded.
HRESULT RunPatched(CBenchGraph &graph, CGraphRun *pRun) {
  IMemInputPin *pDecoderPin = nullptr;
  IMemInputPin *pSinkPin = nullptr;
  HRESULT hr = MemInputPins(graph, &pDecoderPin, &pSinkPin);
  IMemAllocator *pAllocator = SUCCEEDED(hr) ? graph.Sink()->NotifiedAllocator() : nullptr;
  if (SUCCEEDED(hr) && !pAllocator) hr = VFW_E_NO_ALLOCATOR;
  if (SUCCEEDED(hr)) {
    g_rec.m_pDecoderPin = pDecoderPin;
    g_rec.m_pSinkPin = pSinkPin;
    g_rec.m_pSinkAllocator = pAllocator;
    // If both pins share one table, the second patch saves DecoderReceive as its original, and the
    // two hooks pass calls along by their pin tests. Destruction in reverse order then puts back
    // DecoderReceive first and the real function last, so the declaration order must follow the
    // order of patching.
    CSlotPatch decoderReceive, sinkReceive, getBuffer;
    g_rec.m_pfnDecoderReceive = reinterpret_cast<PFN_RECEIVE>(
        decoderReceive.Patch(pDecoderPin, kSlotReceive, reinterpret_cast<void *>(&DecoderReceive)));
    g_rec.m_pfnSinkReceive = reinterpret_cast<PFN_RECEIVE>(
        sinkReceive.Patch(pSinkPin, kSlotReceive, reinterpret_cast<void *>(&SinkReceive)));
    g_rec.m_pfnGetBuffer = reinterpret_cast<PFN_GETBUFFER>(
        getBuffer.Patch(pAllocator, kSlotGetBuffer, reinterpret_cast<void *>(&SinkGetBuffer)));
    // Set after the saved functions and pins are in place and removed before the patches go.
    SetCallObserver(OnCall);
    hr = graph.Run(0, 0, pRun);
    SetCallObserver(nullptr);
  }
  // The references are dropped after the inner block, so the objects outlive the patches on their
  // tables.
  if (pAllocator) pAllocator->Release();
  if (pSinkPin) pSinkPin->Release();
  if (pDecoderPin) pDecoderPin->Release();
  return hr;
}

}  // namespace

// The marked filter DLL calls this for each receive mark.
extern "C" __declspec(dllexport) void __cdecl ZeltReceiveMark(int nMark) {
  // Marks from other threads, or from before the first Receive, are ignored, as are numbers
  // outside m_llMarks.
  if (nMark >= 0 && nMark < RECEIVE_MARK_COUNT && OnStreamingThread()) {
    g_rec.m_llMarks[nMark] = CounterNow();
  }
}

size_t ProfileSampleCount(size_t cbProfile, size_t cbSample) {
  const size_t kcMinSamples = 64;
  // With 1 MiB of input, samples of 640 bytes give 1638, while samples of 32000 bytes would give
  // 32 and are raised to 64. cbSample must not be 0.
  return cbProfile / cbSample > kcMinSamples ? cbProfile / cbSample : kcMinSamples;
}

HRESULT ProfileGraph(DecoderPath path, const std::vector<BYTE> &input, size_t cbSample,
                     size_t cSamples, CProfile *pProfile) {
  // Zeroed first, so that after a failed build each row has m_c = 0 and prints as a dash.
  memset(static_cast<void *>(pProfile), 0, sizeof(*pProfile));
  CBenchGraph graph;
  HRESULT hr = graph.Build(path, MakeSamples(input, cbSample, cSamples));
  if (SUCCEEDED(hr)) {
    InstallHooks(kProfileSyncModules);  // the marked DLL and the runtime are loaded now
    StartRecorder(path, graph);
    CGraphRun run = {};
    hr = RunPatched(graph, &run);
    // Done even when the run failed: the rows then hold the samples that got through, and m_hr
    // tells the failure.
    Summarise(run.m_cSamplesOut, pProfile);
  }
  pProfile->m_hr = hr;
  return hr;
}

namespace {

struct CRowLabel {
  const char *m_pszLabel;
  // Gets both values each time; the last three formats have one conversion, and printf ignores the
  // extra argument.
  const char *m_pszFormat;  // of the mean and the median
};

// Has to stay in the order of ProfileRow. The array size would not catch a forgotten entry: later
// labels would shift up and the last one be null. The indentation of a label shows which row it is
// a part of.
const CRowLabel kRowLabels[ROW_COUNT] = {
    {"source, between Receive calls (its buffer, copy, release)", "%.1f (%.1f)"},
    {"decoder's Receive, whole", "%.1f (%.1f)"},
    {"  up to the output GetBuffer", "%.1f (%.1f)"},
    {"    receive lock", "%.2f (%.2f)"},
    {"    streaming-state checks", "%.2f (%.2f)"},
    {"    input properties (IMediaSample2)", "%.2f (%.2f)"},
    {"    type-change check (GetMediaType)", "%.2f (%.2f)"},
    {"  output allocator's GetBuffer", "%.1f (%.1f)"},
    {"  GetBuffer to Deliver", "%.1f (%.1f)"},
    {"    output properties (IMediaSample2)", "%.2f (%.2f)"},
    {"    Transform", "%.1f (%.1f)"},
    {"      format lock (PrepareConverter)", "%.2f (%.2f)"},
    {"      VD_InputData", "%.1f (%.1f)"},
    {"      wait on the frame event", "%.1f (%.1f)"},
    {"      converter lock (collection)", "%.2f (%.2f)"},
    {"      the rest (times, copies)", "%.1f (%.1f)"},
    {"    ACM stream calls", "%.1f (%.1f)"},
    {"  Deliver: the sink's Receive", "%.1f (%.1f)"},
    {"  after Deliver", "%.1f (%.1f)"},
    {"    output sample's Release", "%.1f (%.1f)"},
    {"    receive lock left", "%.2f (%.2f)"},
    {"kernel calls in Receive (count)", "%.2f (%.0f)"},
    {"  time in them", "%.1f (%.1f)"},
    {"  by the runtime (allocator, ACM Wrapper)", "%.2f (%.0f)"},
    {"  by the filter (converter)", "%.2f (%.0f)"},
    {"  by VendorDecoder.dll", "%.2f (%.0f)"},
    {"  by the sink", "%.2f (%.0f)"},
    {"kernel calls in the source (count)", "%.2f (%.0f)"},
    {"  time in them", "%.1f (%.1f)"},
    {"kernel calls on the library's thread (count)", "%.2f"},
    {"  of which waits", "%.2f"},
    {"  time in the others", "%.1f"},
};

}  // namespace

void PrintProfiles(const char *pszSize, const char *const *ppszNames, const CProfile *pProfiles,
                   int cProfiles) {
  printf("   %s, mean (median) per sample: microseconds, or calls where counted\n", pszSize);
  printf("   %-58s", "part");
  for (int p = 0; p < cProfiles; ++p) printf(" | %-15s", ppszNames[p]);
  printf("\n");
  for (int r = 0; r < ROW_COUNT; ++r) {
    printf("   %-58s", kRowLabels[r].m_pszLabel);
    for (int p = 0; p < cProfiles; ++p) {
      const CProfileStat &stat = pProfiles[p].m_rows[r];
      char sz[40] = "-";
      if (stat.m_c > 0) {
        snprintf(sz, sizeof(sz), kRowLabels[r].m_pszFormat, stat.m_dMean, stat.m_dP50);
      }
      printf(" | %-15s", sz);
    }
    printf("\n");
  }
  printf("   %-58s", "samples profiled");
  for (int p = 0; p < cProfiles; ++p) {
    char sz[40];
    // Format and argument are picked by the same test, so the column shows either the error code
    // or the sample count.
    snprintf(sz, sizeof(sz), FAILED(pProfiles[p].m_hr) ? "FAILED 0x%08lX" : "%ld",
             FAILED(pProfiles[p].m_hr) ? static_cast<long>(pProfiles[p].m_hr)
                                       : static_cast<long>(pProfiles[p].m_cSamples));
    printf(" | %-15s", sz);
  }
  printf("\n");
}

// Prints one table per sample size. The first column is copied from pSyncProfiles, which must hold
// kcSampleSizes entries; the other two are measured here.
void RunProfileBench(const CBenchOptions &o, const std::vector<BYTE> &input,
                     const CProfile *pSyncProfiles) {
  printf(
      "\n4. Where the time goes: one sample's path on the source's streaming thread, timed\n"
      "   from outside the decoder (its Receive, the sink allocator's GetBuffer, the sink's\n"
      "   Receive), by the hooks (kernel calls: SetEvent, ResetEvent, waits, ReleaseSemaphore)\n"
      "   and, for (a0) and (a), by the marks of the framework's bench build\n"
      "   (ZeltAudioDecodeFilterProfile.dll); the timing adds about 0.5 us to a hooked call\n");
  const char *const apszNames[] = {"(a0) sync lib", "(a) stand-in", "(b) ACM Wrapper"};
  for (int i = 0; i < kcSampleSizes; ++i) {
    const size_t cbSample = kSampleSizes[i];
    const size_t cSamples = ProfileSampleCount(o.m_cbProfile, cbSample);
    CProfile profiles[3] = {pSyncProfiles[i], {}, {}};
    // A failed profile does not stop the table; its column ends with the error code.
    Check(ProfileGraph(PATH_ZELT_MARKED, input, cbSample, cSamples, &profiles[1]), "profile (a)");
    Check(ProfileGraph(PATH_ACM, input, cbSample, cSamples, &profiles[2]), "profile (b)");
    PrintProfiles(SizeLabel(cbSample), apszNames, profiles, 3);
  }
}
