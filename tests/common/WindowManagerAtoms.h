#pragma once

#include <X11/Xlib.h>

#include <cstdlib>

namespace varnel::test
{
    /** Creates the window-manager atoms that JUCE uses on a server without a window manager
        (Xvfb). JUCE looks them up only if they exist and then sets properties with them; on a
        bare server they do not, and the request fails with BadAtom. A desktop has them all.
        The atoms last as long as the server: keep a connection open, or the server may reset
        when its last client leaves and forget them. */
    inline void internWindowManagerAtoms (Display* display)
    {
        const char* const names[] = {
            "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
            "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
        };

        for (auto* name : names)
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    /** For the life of a test process: a connection to the display (when there is one) that
        has created the window-manager atoms before JUCE looks them up, as a desktop's window
        manager has, and keeps them alive. JUCE reads some of them once, when it opens its
        display, and would use the missing ones as None, which the server refuses. */
    class DesktopAtoms
    {
    public:
        DesktopAtoms()
            : display (std::getenv ("DISPLAY") != nullptr ? XOpenDisplay (nullptr) : nullptr)
        {
            if (display != nullptr)
                internWindowManagerAtoms (display);
        }

        ~DesktopAtoms()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        DesktopAtoms (const DesktopAtoms&) = delete;
        DesktopAtoms& operator= (const DesktopAtoms&) = delete;

    private:
        Display* display;
    };
} // namespace varnel::test
