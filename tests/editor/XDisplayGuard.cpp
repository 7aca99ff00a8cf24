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

    namespace
    {
        int countBelow (Display* d, Window window)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
                return 0;

            int total = (int) count;

            for (unsigned int i = 0; i < count; ++i)
                total += countBelow (d, children[i]);

            if (children != nullptr)
                XFree (children);

            return total;
        }
    } // namespace

    int XDisplayGuard::countWindowsBelow (unsigned long window) const
    {
        auto* d = static_cast<Display*> (display);

        if (d == nullptr)
            return 0;

        // Whatever the clients asked for before this point has reached the server.
        XSync (d, False);
        return countBelow (d, window != 0 ? (Window) window : DefaultRootWindow (d));
    }

    XDisplayGuard::~XDisplayGuard()
    {
        if (display != nullptr)
            XCloseDisplay (static_cast<Display*> (display));
    }
} // namespace varnel::test
