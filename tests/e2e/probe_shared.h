// What the probe and its hook DLL share: a named block of memory through
// which the hook, running in the dialog's thread, answers the probe.
#pragma once

#include <windows.h>

inline constexpr wchar_t kProbeMappingName[] = L"VarnimE2EProbe";
inline constexpr wchar_t kProbeQueryMessage[] = L"VarnimE2EProbeQuery";

enum ProbeQuery : WPARAM {
    kQuerySystemMenu = 1,  // the window's system menu, one item a line
    kQueryIcons = 2,       // which icons the window and its icon statics show
};

struct ProbeBlock {
    LONG dropsRetrieved;  // WM_DROPFILES taken from the hooked thread's queue
    char reply[60000];    // UTF-8, zero-terminated
};
