#include "dialog/win/win_app.h"

namespace {

CWinApp* g_pApp = nullptr;

}  // namespace

CWinApp::CWinApp(const char* appName) {
    g_pApp = this;
    if (appName) m_strAppName = appName;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

CWinApp* AfxGetApp() { return g_pApp; }

std::string AppNameFromModulePath(std::string_view modulePath) {
    const std::size_t slash = modulePath.find_last_of("\\/:");
    std::string_view name = slash == std::string_view::npos ? modulePath : modulePath.substr(slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    if (!app) return 1;
    app->m_hInstance = instance;
    if (app->m_strAppName.empty()) {
        char path[MAX_PATH + 1] = {};
        ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        app->m_strAppName = AppNameFromModulePath(path);
    }
    // A dialog application does all its work inside InitInstance; whatever
    // it returns, the process ends here. Nothing is saved on the way out.
    app->InitInstance();
    return 0;
}
