#include "dialog/win/drop_handle.h"

#include <cstring>

UINT CDropHandle::GetCount() const { return ::DragQueryFileA(m_hDrop, 0xFFFFFFFF, nullptr, 0); }

// Asks for the length first, so that no path is cut at a fixed buffer size.
CString CDropHandle::GetPath(UINT index) const {
    const UINT length = ::DragQueryFileA(m_hDrop, index, nullptr, 0);
    CString path(length, '\0');
    if (length > 0) ::DragQueryFileA(m_hDrop, index, path.data(), length + 1);
    path.resize(std::strlen(path.c_str()));
    return path;
}

void CDropHandle::Release() {
    if (!m_hDrop) return;
    HDROP drop = m_hDrop;
    m_hDrop = nullptr;
    m_finish(drop);
}
