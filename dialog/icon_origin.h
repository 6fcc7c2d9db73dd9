#pragma once
// Where the minimized dialog draws its icon: centred in the client area,
// each coordinate (client size - icon size + 1) / 2, truncated toward zero.

#include <windows.h>

inline POINT MinimizedIconOrigin(const RECT& client, int iconWidth, int iconHeight) {
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    return {(width - iconWidth + 1) / 2, (height - iconHeight + 1) / 2};
}
