#pragma once

namespace varnel::test
{
    /** Installs the test process's X error handler, as a host installs its own: Xlib's default
        handler ends the process on any error.

        A request about a window of another X connection can always fail: the server serves
        its connections in no fixed order, so the window may go between the moment a
        connection learns of it and the moment it asks about it. All test processes share one
        server, and JUCE asks about whichever window has the focus, which may be another
        test's; inside one process the plug-in's connection asks about the host's windows, and
        the host may close one at any moment. Such an error, about a window, pixmap or other
        resource that a connection other than the one making the request created (in this
        process or another, or one that has gone), is nothing the requesting code did wrong,
        and is ignored.

        Every other error fails the running test: one about a resource of the requesting
        connection itself (its requests reach the server in order, so the resource was gone
        before the code asked: a real fault, of the editor or of the host code), and every
        error that names no connection's resource (an atom, a value, a request). An error
        outside any test is printed and makes xErrorsOutsideTests true. */
    void installXErrorHandler();

    /** True once an X error of this process arrived while no test was running. */
    bool xErrorsOutsideTests();

    /** Who created the X resource (window, pixmap, ...) whose id an error names, as seen from
        the connection the error came on (an Xlib Display*). No request is made. */
    enum class XResourceOwner
    {
        thisConnection,  ///< the connection itself
        otherConnection, ///< any other connection to the server: of this process or another
        none             ///< no connection's: the server's own (the root window), or no resource
    };

    XResourceOwner ownerOfXResource (void* display, unsigned long resourceId);
} // namespace varnel::test
