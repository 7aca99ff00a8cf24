#pragma once

#include <X11/Xlib.h>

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
} // namespace varnel::test
