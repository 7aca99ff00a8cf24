#pragma once

#include <X11/Xlib.h>

namespace varnel::test
{
    /** A left click (press, then release) at (x, y) of the target window, sent as the X server
        would report it. Each event takes the next time stamp: JUCE ignores repeated ones. */
    inline void sendClick (Display* display, Window target, int x, int y, Time& eventTime)
    {
        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = target;
            event.xbutton.root = DefaultRootWindow (display);
            event.xbutton.time = ++eventTime;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            XSendEvent (display, target, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }

        XFlush (display);
    }
} // namespace varnel::test
