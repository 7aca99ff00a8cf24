#include "XDisplayGuard.h"

#include <X11/Xlib.h>

namespace varnel::test
{
    XDisplayGuard::XDisplayGuard()
    {
        auto* d = XOpenDisplay (nullptr);
        display = d;

        if (d == nullptr)
            return;

        const char* const names[] = {
            "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
            "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
        };

        for (auto* name : names)
            XInternAtom (d, name, False);

        XSync (d, False);
    }

    int XDisplayGuard::depth() const
    {
        auto* d = static_cast<Display*> (display);
        return d != nullptr ? DefaultDepth (d, DefaultScreen (d)) : 0;
    }

    XDisplayGuard::~XDisplayGuard()
    {
        if (display != nullptr)
            XCloseDisplay (static_cast<Display*> (display));
    }
} // namespace varnel::test
