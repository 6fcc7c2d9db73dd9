// Identifiers of the resources in varnim.rc.
#pragma once

#define IDD_ABOUTBOX      100
#define IDS_ABOUTBOX      101
#define IDD_MAIN_DIALOG   102
#define IDR_MAINFRAME     128
#define IDC_CHECK_BR      1000
#define IDC_CHECK_NEWLINE 1001
#define IDC_CHECK_HTML    1002
// Windows uses the low four bits of a WM_SYSCOMMAND id itself, so they must be zero here.
#define IDM_ABOUTBOX      0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
