#pragma once
// Modal dialogs from a template in the executable's resources.

#include "dialog/win/wnd.h"

class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // Creates the dialog, runs it until it ends and returns the id it ended
    // with, or -1 when it cannot be created. Without a parent the
    // application's main window, when there is one, owns it.
    INT_PTR DoModal();

    // Runs DoDataExchange: binds (`FALSE`) or reads back (`TRUE`) the controls.
    void UpdateData(BOOL saveAndValidate = TRUE);

protected:
    // WM_INITDIALOG, before the dialog is first shown: binds the controls.
    // TRUE lets the dialog manager give the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}

    void OnOK();
    void OnCancel();
    void OnPaint() { Default(); }
    BOOL OnHelpInfo(HELPINFO*);  // F1 becomes the help command

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void CenterWindow();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
