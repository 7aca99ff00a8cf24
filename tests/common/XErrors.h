#pragma once

namespace varnel::test
{
    /** Installs the test process's X error handler, as a host installs its own: Xlib's default
        handler ends the process on any error.

        All test processes share one X server. A window of another process can go at any moment,
        and a request about it that was already on its way (JUCE asks for the tree of whichever
        window has the focus, which may be another test's) then fails with BadWindow. Such an
        error about a window, pixmap or other resource of another client, or of a client that
        has gone, is nothing this process did wrong and is ignored. (A resource of one of this
        process's own connections that has already closed counts as such too: the server no
        longer knows whose it was.)

        Every other error fails the running test: one about a resource of this process's own
        connections (the test's, JUCE's, a plug-in module's), and every error that names no
        client's resource (an atom, a value, a request). An error outside any test is printed
        and makes xErrorsOutsideTests true.

        Needs no display: the handler looks at the server only once an error arrives. */
    void installXErrorHandler();

    /** True once an X error of this process arrived while no test was running. */
    bool xErrorsOutsideTests();

    /** Who owns the X resource (window, pixmap, ...) whose id an error names, on the server
        the display connects to, as the server tells. */
    enum class XResourceOwner
    {
        thisProcess,  ///< a client of this process
        otherProcess, ///< a client of another process, or a client that has gone
        none          ///< not in any client's range: the server's own, or no resource at all
    };

    /** The owner of the resource id on the display's server; none when the server cannot tell
        (it lacks the X-Resource extension). The display is given as Xlib's Display*. */
    XResourceOwner ownerOfXResource (void* display, unsigned long resourceId);
} // namespace varnel::test
