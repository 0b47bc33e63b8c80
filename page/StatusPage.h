// CStatusPage: the filter's property page (CLSID_ZeltStatusPage). It shows
// the status of the filter it is given (IZeltDecoderStatus) as text,
// refreshed twice a second while shown, and its button copies that text to
// the clipboard. Nothing on it can be changed: Apply has nothing to do.
#ifndef ZELT_STATUSPAGE_H
#define ZELT_STATUSPAGE_H

#include <string>

#include "BaseClasses.h"
#include "ZeltStatus.h"

class CStatusPage : public CUnknown, public IPropertyPage {
public:
  static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

  static constexpr UINT kRefreshMs = 500;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

  STDMETHODIMP SetPageSite(IPropertyPageSite *pPageSite) override;
  STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO *pPageInfo) override;
  STDMETHODIMP SetObjects(ULONG cObjects, IUnknown **ppUnk) override;
  STDMETHODIMP Show(UINT nCmdShow) override;
  STDMETHODIMP Move(LPCRECT pRect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
  STDMETHODIMP TranslateAccelerator(MSG *pMsg) override;

private:
  explicit CStatusPage(LPUNKNOWN pUnk);
  ~CStatusPage() override;

  static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
  // The text of the status now, or of why there is none.
  std::wstring CurrentText();
  void Refresh();
  void CopyToClipboard();
  void ReleaseObjects();

  IPropertyPageSite *m_pSite;
  IZeltDecoderStatus *m_pStatus;
  HWND m_hDlg;
  std::wstring m_shown;  // what the text box holds
};

#endif
