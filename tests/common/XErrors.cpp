#include "XErrors.h"

// GoogleTest before Xlib, whose macros (None, Bool) its templates would not survive.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace varnel::test
{
    namespace
    {
        std::atomic<bool> errorOutsideTests { false };

        /** The connection the handler asks the server through. An error handler must not make
            requests on the connection the error came from, so it gets one of its own, opened
            on the first error and kept until the process ends. */
        std::mutex queryLock;
        Display* queryDisplay = nullptr;
        std::string queryDisplayName;

        /** Set while the handler talks to the server: an error on its own connection then
            says only that the server could not tell. */
        thread_local bool querying = false;
        thread_local bool queryFailed = false;

        Display* queryConnectionFor (Display* display)
        {
            const std::string name = DisplayString (display) != nullptr ? DisplayString (display) : "";

            if (queryDisplay != nullptr && name != queryDisplayName)
            {
                XCloseDisplay (queryDisplay);
                queryDisplay = nullptr;
            }

            if (queryDisplay == nullptr)
            {
                queryDisplay = XOpenDisplay (name.c_str());
                queryDisplayName = name;
            }

            return queryDisplay;
        }

        /** The process id of the client whose resources start at base; 0 when unknown. */
        pid_t processOfClient (Display* query, XID base)
        {
            XResClientIdSpec spec { base, XRES_CLIENT_ID_PID_MASK };
            long numIds = 0;
            XResClientIdValue* ids = nullptr;
            pid_t pid = 0;

            if (XResQueryClientIds (query, 1, &spec, &numIds, &ids) == Success)
            {
                for (long i = 0; i < numIds; ++i)
                    if (const auto p = XResGetClientPid (&ids[i]); p > 0)
                        pid = p;

                XResClientIdsDestroy (numIds, ids);
            }

            return pid;
        }

        /** Errors whose resource id names a resource some client created. */
        bool namesAClientResource (unsigned char errorCode)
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
            if (querying)
            {
                queryFailed = true;
                return 0;
            }

            if (namesAClientResource (event->error_code)
                && ownerOfXResource (display, event->resourceid) == XResourceOwner::otherProcess)
                return 0;

            const auto message = describe (*event);

            if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr)
            {
                errorOutsideTests = true;
                std::fprintf (stderr, "%s, outside any test\n", message.c_str());
                return 0;
            }

            ADD_FAILURE() << message << " made by this process";
            return 0;
        }
    } // namespace

    XResourceOwner ownerOfXResource (void* displayPointer, unsigned long resourceId)
    {
        auto* display = static_cast<Display*> (displayPointer);
        const std::lock_guard<std::mutex> lock (queryLock);
        auto* query = queryConnectionFor (display);

        if (query == nullptr)
            return XResourceOwner::none;

        querying = true;
        queryFailed = false;

        int eventBase = 0, errorBase = 0;
        auto owner = XResourceOwner::none;

        if (XResQueryExtension (query, &eventBase, &errorBase))
        {
            int numClients = 0;
            XResClient* clients = nullptr;

            // This call answers a Status that is non-zero on success; the next one, Success.
            if (XResQueryClients (query, &numClients, &clients) != 0 && ! queryFailed && numClients > 0)
            {
                // Every client of a server gets the same mask; the bits above it say which
                // client created the resource.
                const XID mask = clients[0].resource_mask;
                const XID base = (XID) resourceId & ~mask;
                bool clientExists = false;

                for (int i = 0; i < numClients; ++i)
                    clientExists = clientExists || clients[i].resource_base == base;

                if (base == 0)
                    owner = XResourceOwner::none; // the server's own: the root window, atoms
                else if (! clientExists)
                    owner = XResourceOwner::otherProcess;
                else if (const auto pid = processOfClient (query, base); pid > 0 && ! queryFailed)
                    owner = pid == getpid() ? XResourceOwner::thisProcess : XResourceOwner::otherProcess;

                XFree (clients);
            }
        }

        XSync (query, False);
        querying = false;
        return queryFailed ? XResourceOwner::none : owner;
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
