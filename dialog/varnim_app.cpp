#include "dialog/varnim_app.h"

#include "dialog/varnim_dlg.h"

BEGIN_MESSAGE_MAP(CVarnimApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CVarnimApp theApp;

BOOL CVarnimApp::InitInstance() {
    AfxEnableControlContainer();
    CVarnimDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;  // the dialog has ended: no message loop follows
}
