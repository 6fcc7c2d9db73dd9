// A dialog class as an IDE's class wizard writes it: the generated parts
// stand between the wizard's markers, and are shown in grey.
#include "stdafx.h"
#include "dialog.h"

class CMyDlg : public CDialog
{
public:
	CMyDlg(CWnd* pParent = NULL);

	//{{AFX_DATA(CMyDlg)
	enum { IDD = IDD_MY_DIALOG };
	CButton m_chkOption;
	//}}AFX_DATA

protected:
	//{{AFX_MSG(CMyDlg)
	virtual BOOL OnInitDialog();
	afx_msg void OnPaint();
	//}}AFX_MSG
	DECLARE_MESSAGE_MAP()
};

BOOL CMyDlg::OnInitDialog()
{
	CDialog::OnInitDialog();
	m_chkOption.SetCheck(BST_CHECKED);	/* on at every start */
	return TRUE;
}
