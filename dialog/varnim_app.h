#pragma once
// The application object: runs the main dialog once, then the process ends.

#include "dialog/win/win_app.h"

class CVarnimApp : public CWinApp {
public:
    CVarnimApp() = default;
    ~CVarnimApp() override = default;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
