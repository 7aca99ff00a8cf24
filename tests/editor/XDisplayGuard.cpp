/*
 * Keeps one Xlib connection open from construction to destruction, interns the window-manager
 * atoms on it once opened, and answers depth and window-count queries through it; each query
 * returns 0 when the connection failed to open.
 */
#include "XDisplayGuard.h"

#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace varnel::test
{
    XDisplayGuard::XDisplayGuard()
    {
        auto* d = XOpenDisplay (nullptr);
        display = d;

        if (d == nullptr)
            return;

        internWindowManagerAtoms (d);
    }

    int XDisplayGuard::depth() const
    {
        auto* d = static_cast<Display*> (display);
        return d != nullptr ? DefaultDepth (d, DefaultScreen (d)) : 0;
    }

    namespace
    {
        // Counts every descendant: each level adds its direct children plus their whole subtrees;
        // a failed query, such as on a window already gone, counts as 0.
        int countBelow (Display* d, Window window)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (d, window, &root, &parent, &children, &count) == 0)
                return 0;

            int total = (int) count;

            for (unsigned int i = 0; i < count; ++i)
                total += countBelow (d, children[i]);

            // Freed only after the recursion has read every child.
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
        // A window of 0 selects the root, so the whole server is counted.
        return countBelow (d, window != 0 ? (Window) window : DefaultRootWindow (d));
    }

    XDisplayGuard::~XDisplayGuard()
    {
        if (display != nullptr)
            XCloseDisplay (static_cast<Display*> (display));
    }
} // namespace varnel::test
