#pragma once
// Message maps: each class lists the messages it handles and the member that
// handles each; what a class leaves out goes to its base class's map, and
// from the last map to the window's default processing.

#include <windows.h>
#include <shellapi.h>

class CCmdTarget;

// Calls the handler on `target`, unpacking the message's parameters.
using MessageThunk = LRESULT (*)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;
    UINT commandId;  // for WM_COMMAND: the command; otherwise 0
    MessageThunk thunk;
};

struct MessageMap {
    const MessageMap* (*base)();     // null for the root
    const MessageMapEntry* entries;  // ended by an entry with a null thunk
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }

    // The entry for `message` (and, for WM_COMMAND, `commandId`) in this
    // object's maps, nearest class first; null when none handles it.
    const MessageMapEntry* FindHandler(UINT message, UINT commandId) const;

protected:
    static const MessageMap* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                          \
protected:                                             \
    static const MessageMap* GetThisMessageMap();      \
public:                                                \
    const MessageMap* GetMessageMap() const override;  \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const MessageMap* theClass::GetThisMessageMap() {                                  \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                  \
            {0, 0, nullptr}};                                              \
        static const MessageMap map{&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                       \
    }

#define VARNIM_HANDLER(message, id, call)                                                  \
    {message, id, [](CCmdTarget& target, [[maybe_unused]] WPARAM wParam,                    \
                     [[maybe_unused]] LPARAM lParam) -> LRESULT {                            \
         [[maybe_unused]] auto& self = static_cast<ThisClass&>(target);                     \
         call;                                                                              \
     }},

#define ON_COMMAND(id, memberFxn) VARNIM_HANDLER(WM_COMMAND, id, (self.*(memberFxn))(); return 0)
#define ON_WM_SYSCOMMAND() \
    VARNIM_HANDLER(WM_SYSCOMMAND, 0, self.OnSysCommand(static_cast<UINT>(wParam), lParam); return 0)
#define ON_WM_PAINT() VARNIM_HANDLER(WM_PAINT, 0, self.OnPaint(); return 0)
#define ON_WM_QUERYDRAGICON() \
    VARNIM_HANDLER(WM_QUERYDRAGICON, 0, return reinterpret_cast<LRESULT>(self.OnQueryDragIcon()))
#define ON_WM_DROPFILES() \
    VARNIM_HANDLER(WM_DROPFILES, 0, self.OnDropFiles(reinterpret_cast<HDROP>(wParam)); return 0)
#define ON_WM_DESTROY() VARNIM_HANDLER(WM_DESTROY, 0, self.OnDestroy(); return 0)
#define ON_WM_HELPINFO() \
    VARNIM_HANDLER(WM_HELP, 0, return self.OnHelpInfo(reinterpret_cast<HELPINFO*>(lParam)))
