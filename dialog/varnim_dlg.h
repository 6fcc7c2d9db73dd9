#pragma once
// The main dialog: three option check boxes and a drop target. Each dropped
// file is converted beside itself with the options as the boxes show them.

#include <windows.h>
#include <shellapi.h>

#include "dialog/win/byte_string.h"
#include "dialog/win/dialog.h"

class CVarnimDlg : public CDialog {
public:
    explicit CVarnimDlg(CWnd* pParent);
    ~CVarnimDlg() override = default;

    DECLARE_MESSAGE_MAP()

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDropFiles(HDROP hDropInfo);
    void OnDestroy();

    // Converts the file that m_strPath names; a file that cannot be opened
    // is passed over without a word.
    void ConvertFile();

    CButton m_chkHtml;
    CButton m_chkNewline;
    CButton m_chkBr;
    CString m_strPath;
    HICON m_hIcon;
};
