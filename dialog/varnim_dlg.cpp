#include "dialog/varnim_dlg.h"

#include <system_error>

#include "dialog/about_dlg.h"
#include "dialog/icon_origin.h"
#include "convert/convert_file.h"
#include "dialog/keyword_table.h"
#include "dialog/win/drop_handle.h"
#include "dialog/win/wait_cursor.h"
#include "dialog/res/resource.h"

CVarnimDlg::CVarnimDlg(CWnd* pParent)
    : CDialog(IDD_MAIN_DIALOG, pParent),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

void CVarnimDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHECK_HTML, m_chkHtml);
    DDX_Control(pDX, IDC_CHECK_NEWLINE, m_chkNewline);
    DDX_Control(pDX, IDC_CHECK_BR, m_chkBr);
}

BEGIN_MESSAGE_MAP(CVarnimDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DROPFILES()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CVarnimDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX, "system commands keep their low four bits");
    static_assert(IDM_ABOUTBOX < 0xF000, "below the system's own commands");
    if (HMENU sysMenu = GetSystemMenu(FALSE)) {
        char text[256] = {};
        if (::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, text, sizeof text) > 0) {
            ::AppendMenuA(sysMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(sysMenu, MF_STRING, IDM_ABOUTBOX, text);
        }
    }

    m_chkBr.SetCheck(BST_UNCHECKED);
    m_chkNewline.SetCheck(BST_CHECKED);
    m_chkHtml.SetCheck(BST_CHECKED);

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    LoadKeywordTable();  // ends the process with status 1 before the dialog is shown
    return TRUE;
}

void CVarnimDlg::OnSysCommand(UINT nID, LPARAM) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

void CVarnimDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    RECT client{};
    GetClientRect(&client);
    const POINT origin =
        MinimizedIconOrigin(client, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
    dc.DrawIcon(origin.x, origin.y, m_hIcon);
}

HCURSOR CVarnimDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// Each path in the shell's order, each converted before the next is taken,
// under the wait cursor. A conversion that throws ends the drop; the handle
// is released and the cursor put back either way.
void CVarnimDlg::OnDropFiles(HDROP hDropInfo) {
    CDropHandle drop(hDropInfo);
    const WaitCursor wait;
    const UINT count = drop.GetCount();
    for (UINT index = 0; index < count; ++index) {
        m_strPath = drop.GetPath(index);
        ConvertFile();
    }
    Default();
    drop.Release();
}

void CVarnimDlg::OnDestroy() {
    CDialog::OnDestroy();
    FreeKeywordTable();
}

// The boxes are asked once, as the run starts: no message is handled until
// it ends, so they cannot change on the way.
void CVarnimDlg::ConvertFile() {
    const PageOptions options{.htmlPage = m_chkHtml.IsChecked(),
                              .breakTag = m_chkBr.IsChecked(),
                              .lineEnd = m_chkNewline.IsChecked() ? LineEnd::crLf : LineEnd::none};
    std::error_code ignored;  // open failures pass in silence
    ::ConvertFile(m_strPath, options, KeywordTable(), ignored);
}
