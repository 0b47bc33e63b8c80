/*
 * Runs the status page as a child dialog that its frame creates and destroys through Activate and
 * Deactivate. SetObjects picks the object to report on, and may come before or after Activate:
 * Refresh does nothing without a dialog, and CurrentText has a sentence for a missing status.
 * While the dialog lives, its timer drives Refresh, which reads through m_pStatus and compares
 * with m_shown before it touches the text box. DialogProc is static and reaches the page through
 * the pointer kept in the window's DWLP_USER slot.
 */
#include "StatusPage.h"

#include <new>
#include <string.h>

#include "Factory.h"
#include "StatusPageIds.h"
#include "StatusText.h"
#include "TraceSetting.h"

namespace {

const UINT_PTR kRefreshTimer = 1;
const WCHAR kszTitle[] = L"Status";

// Dialog units to pixels, with the system font's base units.
SIZE PageSize() {
  // The low word is the base width, of which a dialog unit is a quarter, and the high word the
  // base height, of which it is an eighth. With base units of 8 by 16, the 380 by 220 page becomes
  // 760 by 440 pixels.
  const LONG lUnits = GetDialogBaseUnits();
  return {MulDiv(ZELT_STATUSPAGE_CX, LOWORD(lUnits), 4),
          MulDiv(ZELT_STATUSPAGE_CY, HIWORD(lUnits), 8)};
}

}  // namespace

CUnknown *WINAPI CStatusPage::CreateInstance(LPUNKNOWN pUnk, HRESULT * /*phr*/) {
  return new (std::nothrow) CStatusPage(pUnk);
}

CStatusPage::CStatusPage(LPUNKNOWN pUnk)
    : CUnknown(L"ZeltAudioDecoder status page", pUnk), m_pSite(nullptr), m_pStatus(nullptr),
      m_hDlg(nullptr) {}

CStatusPage::~CStatusPage() {
  // The window goes first: while it exists, a timer message can still reach Refresh and read
  // through m_pStatus.
  Deactivate();
  ReleaseObjects();
  SetPageSite(nullptr);
}

STDMETHODIMP CStatusPage::NonDelegatingQueryInterface(REFIID riid, void **ppv) {
  if (IsEqualIID(riid, IID_IPropertyPage)) {
    return GetInterface(static_cast<IPropertyPage *>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CStatusPage::SetPageSite(IPropertyPageSite *pPageSite) {
  // AddRef comes before Release, so that setting the same site again cannot drop its last
  // reference. Null just lets go of the site.
  if (pPageSite) pPageSite->AddRef();
  if (m_pSite) m_pSite->Release();
  m_pSite = pPageSite;
  return S_OK;
}

STDMETHODIMP CStatusPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL /*bModal*/) {
  if (!pRect) return E_POINTER;
  // A second Activate without a Deactivate is refused: overwriting m_hDlg would lose the first
  // window with its timer still running.
  if (m_hDlg) return E_UNEXPECTED;
  m_hDlg = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_ZELT_STATUSPAGE), hWndParent,
                              DialogProc, reinterpret_cast<LPARAM>(this));
  if (!m_hDlg) return HRESULT_FROM_WIN32(GetLastError());
  Move(pRect);
  // Fills the box at once; the first timer message comes only after kRefreshMs.
  Refresh();
  SetTimer(m_hDlg, kRefreshTimer, kRefreshMs, nullptr);
  return S_OK;
}

STDMETHODIMP CStatusPage::Deactivate() {
  if (!m_hDlg) return S_OK;
  KillTimer(m_hDlg, kRefreshTimer);
  DestroyWindow(m_hDlg);
  m_hDlg = nullptr;
  // A new dialog starts with an empty box. Were the old text kept here, Refresh could find it
  // unchanged after the next Activate and leave the box empty.
  m_shown.clear();
  return S_OK;
}

STDMETHODIMP CStatusPage::GetPageInfo(PROPPAGEINFO *pPageInfo) {
  if (!pPageInfo) return E_POINTER;
  // The caller frees the title with CoTaskMemFree, so it gets a copy and not the constant. sizeof
  // counts the terminator: 7 characters, 14 bytes.
  pPageInfo->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(kszTitle)));
  if (!pPageInfo->pszTitle) return E_OUTOFMEMORY;
  memcpy(pPageInfo->pszTitle, kszTitle, sizeof(kszTitle));
  pPageInfo->cb = sizeof(PROPPAGEINFO);
  pPageInfo->size = PageSize();
  pPageInfo->pszDocString = nullptr;
  pPageInfo->pszHelpFile = nullptr;
  pPageInfo->dwHelpContext = 0;
  return S_OK;
}

// The first object that has a status is shown; none (the frame's last
// call) lets go of it.
STDMETHODIMP CStatusPage::SetObjects(ULONG cObjects, IUnknown **ppUnk) {
  if (cObjects > 0 && !ppUnk) return E_POINTER;
  // The old object is released before the search, so after E_NOINTERFACE the page holds none. The
  // loop relies on the null this leaves in m_pStatus, and ends once a query fills it.
  ReleaseObjects();
  for (ULONG i = 0; i < cObjects && !m_pStatus; ++i) {
    if (ppUnk[i]) {
      ppUnk[i]->QueryInterface(IID_IZeltDecoderStatus, reinterpret_cast<void **>(&m_pStatus));
    }
  }
  if (cObjects > 0 && !m_pStatus) return E_NOINTERFACE;
  Refresh();
  return S_OK;
}

STDMETHODIMP CStatusPage::Show(UINT nCmdShow) {
  if (!m_hDlg) return E_UNEXPECTED;
  ShowWindow(m_hDlg, static_cast<int>(nCmdShow));
  return S_OK;
}

STDMETHODIMP CStatusPage::Move(LPCRECT pRect) {
  if (!pRect) return E_POINTER;
  if (!m_hDlg) return E_UNEXPECTED;
  // MoveWindow wants a width and a height, not the right and bottom edges: left 10 and right 390
  // give 380.
  MoveWindow(m_hDlg, pRect->left, pRect->top, pRect->right - pRect->left,
             pRect->bottom - pRect->top, TRUE);
  return S_OK;
}

STDMETHODIMP CStatusPage::IsPageDirty() { return S_FALSE; }
STDMETHODIMP CStatusPage::Apply() { return S_OK; }
STDMETHODIMP CStatusPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CStatusPage::TranslateAccelerator(MSG *pMsg) {
  // S_FALSE leaves the key to the frame; S_OK says the dialog has used it.
  return m_hDlg && pMsg && IsDialogMessageW(m_hDlg, pMsg) ? S_OK : S_FALSE;
}

INT_PTR CALLBACK CStatusPage::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) {
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    // A fixed font keeps the values in one column.
    SendDlgItemMessageW(hDlg, IDC_ZELT_STATUS_TEXT, WM_SETFONT,
                        reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
    return TRUE;
  }
  CStatusPage *pPage = reinterpret_cast<CStatusPage *>(GetWindowLongPtrW(hDlg, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no page pointer yet and get the default handling.
  if (!pPage) return FALSE;
  if (uMsg == WM_TIMER && wParam == kRefreshTimer) {
    pPage->Refresh();
    return TRUE;
  }
  if (uMsg == WM_COMMAND && LOWORD(wParam) == IDC_ZELT_COPY && HIWORD(wParam) == BN_CLICKED) {
    pPage->CopyToClipboard();
    return TRUE;
  }
  return FALSE;
}

std::wstring CStatusPage::CurrentText() {
  ZeltDecoderStatus status = {};
  status.cbSize = sizeof(status);
  if (!m_pStatus || FAILED(m_pStatus->GetStatus(&status))) {
    return L"No status: the page shows a ZeltAudioDecoder filter only.";
  }
  return StatusText(status, ProcessTraceSetting());
}

// Only a changed text is set, so that a selection in the box survives the
// refreshes of a stopped stream.
void CStatusPage::Refresh() {
  if (!m_hDlg) return;
  const std::wstring text = CurrentText();
  if (text == m_shown) return;
  m_shown = text;
  SetDlgItemTextW(m_hDlg, IDC_ZELT_STATUS_TEXT, m_shown.c_str());
}

// The clipboard owns the memory once SetClipboardData succeeds.
void CStatusPage::CopyToClipboard() {
  // The status is read afresh, so the copy can be newer than the text in the box.
  const std::wstring text = CurrentText();
  // CF_UNICODETEXT must end with a null character, hence the one extra: 10 characters take 22
  // bytes.
  const size_t cb = (text.size() + 1) * sizeof(WCHAR);
  HGLOBAL hText = GlobalAlloc(GMEM_MOVEABLE, cb);
  void *pv = hText ? GlobalLock(hText) : nullptr;
  if (!pv) {
    if (hText) GlobalFree(hText);
    return;
  }
  memcpy(pv, text.c_str(), cb);
  GlobalUnlock(hText);
  // Until the clipboard accepts the block it belongs to this method, so each way out before that
  // frees it.
  if (!OpenClipboard(m_hDlg)) {
    GlobalFree(hText);
    return;
  }
  // Drops the former content and makes the dialog the clipboard's owner.
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, hText)) GlobalFree(hText);
  CloseClipboard();
}

void CStatusPage::ReleaseObjects() {
  if (m_pStatus) {
    m_pStatus->Release();
    // The null makes a second call harmless, as when the destructor follows a SetObjects with no
    // objects.
    m_pStatus = nullptr;
  }
}
