#pragma once

namespace varnel::test
{
    /** Prepares a bare X server (Xvfb, no window manager) for hosting a JUCE plug-in inside a
        JUCE host: creates the window-manager atoms JUCE uses (internWindowManagerAtoms) and keeps
        this connection open, so the server does not reset and forget them. */
    class XDisplayGuard
    {
    public:
        XDisplayGuard();
        ~XDisplayGuard();

        bool isOpen() const noexcept { return display != nullptr; }

        /** Bits per pixel of the default screen (0 without a display). */
        int depth() const;

        /** How many windows the server holds below the given one (0: the root window), at any
            depth: what the server shows of every client's windows, the plug-in's included. */
        int countWindowsBelow (unsigned long window = 0) const;

        XDisplayGuard (const XDisplayGuard&) = delete;
        XDisplayGuard& operator= (const XDisplayGuard&) = delete;

    private:
        void* display = nullptr;   // the Xlib Display; Xlib's macros stay out of the tests
    };
} // namespace varnel::test
