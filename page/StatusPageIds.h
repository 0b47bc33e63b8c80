// Resource ids of the status page's dialog (the module's resource script
// and the page share them).
#ifndef ZELT_STATUSPAGEIDS_H
#define ZELT_STATUSPAGEIDS_H

#define IDD_ZELT_STATUSPAGE 100
#define IDC_ZELT_STATUS_TEXT 1001
#define IDC_ZELT_COPY 1002

// The dialog's size in dialog units, for the page's size.
#define ZELT_STATUSPAGE_CX 380
#define ZELT_STATUSPAGE_CY 220

#endif
