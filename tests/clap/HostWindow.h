#pragma once

// The host's side of X11 for the GUI tests: its own connection and a top-level window that the
// plug-in's editor embeds into.

#include <clap/ext/gui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "WindowManagerAtoms.h"
#include "XPointer.h"

#include <vector>

namespace clap_test
{
    /** The host's side of X11: its own connection and a top-level window to embed into. */
    class HostWindow final
    {
    public:
        HostWindow()
        {
            display = XOpenDisplay (nullptr);

            if (display == nullptr)
                return;

            // X errors are the test process's handler's (XErrors.h), as a desktop host's
            // toolkit handles them. On Xvfb without a window manager the atoms a plug-in may use
            // do not exist; a desktop has them.
            varnel::test::internWindowManagerAtoms (display);

            const auto screen = DefaultScreen (display);
            window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, 1700, 700, 0, BlackPixel (display, screen), BlackPixel (display, screen));
            XMapWindow (display, window);
            XSync (display, False);
        }

        ~HostWindow()
        {
            if (display == nullptr)
                return;

            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }

        bool isOpen() const noexcept { return display != nullptr; }

        clap_window_t clapWindow() const
        {
            clap_window_t w {};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = window;
            return w;
        }

        std::vector<Window> children() const
        {
            XSync (display, False);
            Window root = 0, parent = 0, *list = nullptr;
            unsigned int count = 0;
            std::vector<Window> result;

            if (XQueryTree (display, window, &root, &parent, &list, &count) != 0)
            {
                result.assign (list, list + count);

                if (list != nullptr)
                    XFree (list);
            }

            return result;
        }

        XWindowAttributes attributes (Window w) const
        {
            XSync (display, False);
            XWindowAttributes a {};
            XGetWindowAttributes (display, w, &a);
            return a;
        }

        /** A mouse-wheel step at (x, y) in the given window, as the X server would report it. */
        void wheel (Window target, int x, int y, bool up) { varnel::test::sendWheel (display, target, x, y, up, eventTime); }

        /** A left click (press and release) at (x, y) in the given window. */
        void click (Window target, int x, int y) { varnel::test::sendClick (display, target, x, y, eventTime); }

        Display* display = nullptr;
        Window window = 0;

    private:
        Time eventTime = 1000;
    };
} // namespace clap_test
