#pragma once
// The application object: exactly one, static, derived from CWinApp. The
// framework's WinMain calls its InitInstance and ends the process when that
// returns; there is no message loop of the application's own.

#include <windows.h>

#include <string>
#include <string_view>

#include "dialog/win/byte_string.h"
#include "dialog/win/message_map.h"

class CWnd;

// The help command, F1 without Shift, Ctrl or Alt.
inline constexpr UINT ID_HELP = 0xE146;

class CWinApp : public CCmdTarget {
public:
    // `appName` null: the application is named after its executable file.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();

    // The program has no help topics: the command shows nothing.
    void OnHelp() {}

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CString m_strAppName;  // the title of the framework's message boxes
};

CWinApp* AfxGetApp();

// The application's name: the file name of `modulePath` without its
// extension ("C:\\bin\\varnim.exe" gives "varnim").
std::string AppNameFromModulePath(std::string_view modulePath);

// Kept for the program's start-up sequence; no dialog hosts an ActiveX
// control, so there is nothing to set up.
inline void AfxEnableControlContainer() {}
