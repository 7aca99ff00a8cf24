#include "XErrors.h"

// GoogleTest before Xlib, whose macros (None, Bool) its templates would not survive.
#include <gtest/gtest.h>

// The connection's own range of resource ids is kept in Xlib's display record; reading it
// makes no request, which an error handler must not make on the connection it handles.
#include <X11/Xlibint.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace varnel::test
{
    namespace
    {
        std::atomic<bool> errorOutsideTests { false };

        /** Errors whose resource id names a resource some connection created. */
        bool namesAConnectionsResource (unsigned char errorCode)
        {
            switch (errorCode)
            {
                case BadWindow:
                case BadPixmap:
                case BadCursor:
                case BadFont:
                case BadDrawable:
                case BadColor:
                case BadGC:
                    return true;
                default:
                    return false;
            }
        }

        std::string describe (const XErrorEvent& e)
        {
            char text[160] = {};
            std::snprintf (text, sizeof (text), "X error %d (request %d.%d) about resource 0x%lx",
                           (int) e.error_code, (int) e.request_code, (int) e.minor_code, (unsigned long) e.resourceid);
            return text;
        }

        int handleXError (Display* display, XErrorEvent* event)
        {
            if (namesAConnectionsResource (event->error_code)
                && ownerOfXResource (display, event->resourceid) == XResourceOwner::otherConnection)
                return 0;

            const auto message = describe (*event);

            if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr)
            {
                errorOutsideTests = true;
                std::fprintf (stderr, "%s, outside any test\n", message.c_str());
                return 0;
            }

            ADD_FAILURE() << message << ", made by the connection that asked";
            return 0;
        }
    } // namespace

    XResourceOwner ownerOfXResource (void* displayPointer, unsigned long resourceId)
    {
        const auto* display = static_cast<const Display*> (displayPointer);

        // The server gives every connection the same mask and a base of its own above it; the
        // bits above the mask say which connection created a resource, and none (0) means the
        // server itself.
        const XID base = (XID) resourceId & ~display->resource_mask;

        if (base == 0)
            return XResourceOwner::none;

        return base == display->resource_base ? XResourceOwner::thisConnection : XResourceOwner::otherConnection;
    }

    void installXErrorHandler()
    {
        XSetErrorHandler (handleXError);
    }

    bool xErrorsOutsideTests()
    {
        return errorOutsideTests;
    }
} // namespace varnel::test
