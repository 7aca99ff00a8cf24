#pragma once

// The mouse on a knob: the left button pressed, the pointer moved with it held, the button let
// go, a wheel step; each sent to one window as the X server would report it. Nothing moves the
// display's real pointer, so other windows on the display see none of it. Use one time stamp
// counter for all events to a window: JUCE takes the times as they come.

#include <X11/Xlib.h>

namespace varnel::test
{
    /** A button event at (x, y) of the target window, sent to the clients that selected mask
        there. Each event takes the next time stamp: JUCE ignores repeated ones. */
    inline void sendButtonEvent (Display* display, Window target, int type, unsigned int button, unsigned int state, long mask, int x, int y, Time& eventTime)
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow (display);
        event.xbutton.time = ++eventTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.state = state;
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        XSendEvent (display, target, False, mask, &event);
        XFlush (display);
    }

    /** The left button going down (press true) or up at (x, y) of the target window. */
    inline void sendButton (Display* display, Window target, int x, int y, bool press, Time& eventTime)
    {
        sendButtonEvent (display, target, press ? ButtonPress : ButtonRelease, Button1, press ? 0 : Button1Mask,
                         press ? ButtonPressMask : ButtonReleaseMask, x, y, eventTime);
    }

    /** The pointer moved to (x, y) of the target window with the left button held. */
    inline void sendDragMotion (Display* display, Window target, int x, int y, Time& eventTime)
    {
        XEvent event {};
        event.xmotion.type = MotionNotify;
        event.xmotion.display = display;
        event.xmotion.window = target;
        event.xmotion.root = DefaultRootWindow (display);
        event.xmotion.time = ++eventTime;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.state = Button1Mask;
        event.xmotion.is_hint = NotifyNormal;
        event.xmotion.same_screen = True;
        XSendEvent (display, target, False, PointerMotionMask | ButtonMotionMask | Button1MotionMask, &event);
        XFlush (display);
    }

    /** One step of the mouse wheel (up or down) at (x, y) of the target window. */
    inline void sendWheel (Display* display, Window target, int x, int y, bool up, Time& eventTime)
    {
        sendButtonEvent (display, target, ButtonPress, up ? Button4 : Button5, 0, ButtonPressMask, x, y, eventTime);
    }

    /** Makes the target window's client read its connection again, with an event JUCE ignores
        (a client message of no protocol it knows). Xlib may have read earlier events off the
        connection into its own queue during some other call; JUCE's own VST3 client then
        leaves them there until the connection next has something to read, which a test that
        sends nothing more would wait for in vain. (The CLAP wrapper handles them at its next
        descriptor or tick.) */
    inline void sendWakeUp (Display* display, Window target)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom (display, "VARNEL_TEST_WAKE_UP", False);
        event.xclient.format = 32;
        XSendEvent (display, target, False, NoEventMask, &event);
        XFlush (display);
    }

    /** A left click (press, then release) at (x, y) of the target window. */
    inline void sendClick (Display* display, Window target, int x, int y, Time& eventTime)
    {
        sendButton (display, target, x, y, true, eventTime);
        sendButton (display, target, x, y, false, eventTime);
    }
} // namespace varnel::test
