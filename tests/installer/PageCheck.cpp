// page_check: what the installer's window shows, for a test that drives it
// from outside (under Xvfb, with xdotool). Run in the installer's prefix:
//   page_check show        every visible control of the installer's windows
//                          (its page, and a message box over it), a line each:
//                          "<class> <id> <fits|CLIPPED> <x> <y> <text>", x and y
//                          the control's centre on the screen; a components
//                          tree gives a line per item ("item ...", at the
//                          start of its text)
//   page_check settext TEXT  the page's first text field set to TEXT
// Whether a text fits is the dialog's own measure: the text's extent in the
// control's font (DrawText, as the control draws it) against its client
// area. Exit code 0, or 1 when no installer window is shown.
#include <windows.h>

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const wchar_t kTitle[] = L"ZeltAudioDecodeFilter ";

struct CControl {
  HWND hwnd;
  std::wstring className;
};

std::wstring TextOf(HWND hwnd) {
  wchar_t sz[2048];
  const int cch = GetWindowTextW(hwnd, sz, 2048);
  return std::wstring(sz, cch > 0 ? cch : 0);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t sz[64];
  const int cch = GetClassNameW(hwnd, sz, 64);
  return std::wstring(sz, cch > 0 ? cch : 0);
}

BOOL CALLBACK AddTopWindow(HWND hwnd, LPARAM lParam) {
  if (IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770" && TextOf(hwnd).rfind(kTitle, 0) == 0)
    reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK AddControl(HWND hwnd, LPARAM lParam) {
  if (IsWindowVisible(hwnd))
    reinterpret_cast<std::vector<CControl> *>(lParam)->push_back({hwnd, ClassOf(hwnd)});
  return TRUE;
}

// The control's font: its own when this process can read it, else the one
// the installer's dialogs use, as the installer makes it (the dialog font,
// bold for the page title, 12-point bold for the welcome and finish titles).
HFONT FontOf(HWND hwnd, HWND hwndTop) {
  const HFONT hFont = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  LOGFONTW lf = {};
  if (GetObjectW(hFont, sizeof(lf), &lf) == sizeof(lf)) return CreateFontIndirectW(&lf);
  const HDC hdc = GetDC(nullptr);
  const int nDpi = GetDeviceCaps(hdc, LOGPIXELSY);
  ReleaseDC(nullptr, hdc);
  int nPoints = 8;
  const HFONT hDialogFont = reinterpret_cast<HFONT>(SendMessageW(hwndTop, WM_GETFONT, 0, 0));
  const int nId = GetDlgCtrlID(hwnd);
  const bool bPageTitle = nId == 1037;
  if (hFont != hDialogFont && !bPageTitle) nPoints = 12;
  lf.lfHeight = -MulDiv(nPoints, nDpi, 72);
  lf.lfWeight = hFont != hDialogFont || bPageTitle ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(lf.lfFaceName, L"MS Shell Dlg");
  return CreateFontIndirectW(&lf);
}

// Whether text drawn with uFormat fits in cx by cy; cxExtra: what the
// control draws beside the text (a check box).
bool Fits(HWND hwnd, HWND hwndTop, const std::wstring &text, UINT uFormat, int cxExtra) {
  RECT rcClient;
  GetClientRect(hwnd, &rcClient);
  const HDC hdc = GetDC(hwnd);
  const HFONT hFont = FontOf(hwnd, hwndTop);
  const HGDIOBJ hOld = SelectObject(hdc, hFont);
  const LONG cxRoom = rcClient.right - cxExtra;
  RECT rc = {0, 0, cxRoom, 0};
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rc, uFormat | DT_CALCRECT);
  // A word wider than the line is cut where the line ends, whatever
  // DrawText's measure of the whole says.
  for (size_t iStart = 0; iStart < text.size();) {
    const size_t iEnd = std::min(text.find_first_of(L" \r\n", iStart), text.size());
    SIZE size = {};
    GetTextExtentPoint32W(hdc, text.c_str() + iStart, static_cast<int>(iEnd - iStart), &size);
    if (size.cx > rc.right) rc.right = size.cx;
    iStart = iEnd + 1;
  }
  SelectObject(hdc, hOld);
  DeleteObject(hFont);
  ReleaseDC(hwnd, hdc);
  const bool bWraps = (uFormat & DT_WORDBREAK) != 0;
  return rc.right <= cxRoom && (!bWraps || rc.bottom <= rcClient.bottom);
}

// -1: not a control whose text is checked (fields, lists and bars scroll).
int TextFits(const CControl &c, HWND hwndTop, const std::wstring &text) {
  const LONG style = GetWindowLongW(c.hwnd, GWL_STYLE);
  if (c.className == L"Static") {
    const LONG type = style & SS_TYPEMASK;
    const UINT uPrefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT)
      return Fits(c.hwnd, hwndTop, text, DT_WORDBREAK | uPrefix, 0);
    if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
      return Fits(c.hwnd, hwndTop, text, DT_SINGLELINE | uPrefix, 0);
    return -1;
  }
  if (c.className == L"Button") {
    const LONG type = style & BS_TYPEMASK;
    const UINT uLines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    const bool bMark = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                       type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
    const int cxExtra = bMark ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : type == BS_GROUPBOX ? 16 : 4;
    return Fits(c.hwnd, hwndTop, text, uLines, cxExtra);
  }
  return -1;
}

void PrintLine(const wchar_t *pszKind, int nId, bool bFits, const RECT &rc,
               const std::wstring &text) {
  std::wstring oneLine = text;
  for (wchar_t &ch : oneLine)
    if (ch == L'\r' || ch == L'\n') ch = L' ';
  wprintf(L"%ls %d %ls %ld %ld %ls\n", pszKind, nId, bFits ? L"fits" : L"CLIPPED",
          (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, oneLine.c_str());
}

// Asks the tree in the installer's process, through memory of that process.
class CRemoteTree {
public:
  explicit CRemoteTree(HWND hwnd) : m_hwnd(hwnd), m_hProcess(nullptr), m_p(nullptr) {
    DWORD dwProcess = 0;
    GetWindowThreadProcessId(hwnd, &dwProcess);
    m_hProcess =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, dwProcess);
    if (m_hProcess)
      m_p =
          static_cast<BYTE *>(VirtualAllocEx(m_hProcess, nullptr, kcb, MEM_COMMIT, PAGE_READWRITE));
  }
  ~CRemoteTree() {
    if (m_p) VirtualFreeEx(m_hProcess, m_p, 0, MEM_RELEASE);
    if (m_hProcess) CloseHandle(m_hProcess);
  }
  CRemoteTree(const CRemoteTree &) = delete;
  CRemoteTree &operator=(const CRemoteTree &) = delete;

  // Each visible item: its text and where that text is drawn.
  void Print() {
    RECT rcClient;
    GetClientRect(m_hwnd, &rcClient);
    const LONG style = GetWindowLongW(m_hwnd, GWL_STYLE);
    PrintLine(L"tree", GetDlgCtrlID(m_hwnd), !(style & WS_HSCROLL), rcClient, L"");
    if (!m_p) return;
    HTREEITEM hItem =
        reinterpret_cast<HTREEITEM>(SendMessageW(m_hwnd, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    for (; hItem;
         hItem = reinterpret_cast<HTREEITEM>(SendMessageW(m_hwnd, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE,
                                                          reinterpret_cast<LPARAM>(hItem)))) {
      RECT rc = {};
      memcpy(&rc, &hItem, sizeof(hItem));  // TVM_GETITEMRECT takes the item in the rectangle
      std::wstring text;
      if (!Ask(TVM_GETITEMRECT, TRUE, &rc, sizeof(rc)) || !ItemText(hItem, &text)) continue;
      // Where the mouse finds the item: the start of its text, which a long
      // text does not push out of sight.
      POINT ptCentre = {rc.left + 8, (rc.top + rc.bottom) / 2};
      ClientToScreen(m_hwnd, &ptCentre);
      const RECT rcScreen = {ptCentre.x, ptCentre.y, ptCentre.x, ptCentre.y};
      PrintLine(L"item", 0, rc.right <= rcClient.right && rc.left >= 0, rcScreen, text);
    }
  }

private:
  static const SIZE_T kcb = 4096;

  // The message with lParam pointing at a copy of the cb bytes at pData in
  // the installer's memory, copied back after.
  bool Ask(UINT uMsg, WPARAM wParam, void *pData, SIZE_T cb) {
    return WriteProcessMemory(m_hProcess, m_p, pData, cb, nullptr) &&
           SendMessageW(m_hwnd, uMsg, wParam, reinterpret_cast<LPARAM>(m_p)) &&
           ReadProcessMemory(m_hProcess, m_p, pData, cb, nullptr);
  }

  bool ItemText(HTREEITEM hItem, std::wstring *pText) {
    TVITEMW item = {};
    item.mask = TVIF_TEXT;
    item.hItem = hItem;
    item.pszText = reinterpret_cast<wchar_t *>(m_p + 512);
    item.cchTextMax = 256;
    if (!Ask(TVM_GETITEMW, 0, &item, sizeof(item))) return false;
    wchar_t sz[256] = {};
    if (!ReadProcessMemory(m_hProcess, m_p + 512, sz, sizeof(sz) - sizeof(wchar_t), nullptr))
      return false;
    *pText = sz;
    return true;
  }

  HWND m_hwnd;
  HANDLE m_hProcess;
  BYTE *m_p;
};

void Show(HWND hwndTop) {
  wprintf(L"window 0 fits 0 0 %ls\n", TextOf(hwndTop).c_str());
  std::vector<CControl> controls;
  EnumChildWindows(hwndTop, AddControl, reinterpret_cast<LPARAM>(&controls));
  for (const CControl &c : controls) {
    if (c.className == L"SysTreeView32") {
      CRemoteTree(c.hwnd).Print();
      continue;
    }
    const std::wstring text = TextOf(c.hwnd);
    if (text.empty()) continue;
    const int nFits = TextFits(c, hwndTop, text);
    if (nFits < 0) continue;
    RECT rc;
    GetWindowRect(c.hwnd, &rc);
    PrintLine(c.className.c_str(), GetDlgCtrlID(c.hwnd), nFits == 1, rc, text);
  }
}

bool SetFieldText(HWND hwndTop, const wchar_t *pszText) {
  std::vector<CControl> controls;
  EnumChildWindows(hwndTop, AddControl, reinterpret_cast<LPARAM>(&controls));
  for (const CControl &c : controls) {
    if (c.className == L"Edit")
      return SendMessageW(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(pszText)) != 0;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  std::vector<HWND> windows;
  EnumWindows(AddTopWindow, reinterpret_cast<LPARAM>(&windows));
  if (windows.empty()) return 1;
  if (argc == 3 && lstrcmpW(argv[1], L"settext") == 0) {
    for (HWND hwnd : windows)
      if (SetFieldText(hwnd, argv[2])) return 0;
    return 1;
  }
  if (argc != 2 || lstrcmpW(argv[1], L"show") != 0) return 2;
  for (HWND hwnd : windows) Show(hwnd);
  return 0;
}
