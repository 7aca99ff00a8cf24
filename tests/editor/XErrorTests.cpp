// The test processes' X error handler: an error about a window of another connection, which
// may go at any moment (another process's, or the host's inside this one), is ignored; an error
// a connection made about its own windows, or about anything that is no window, fails the test.

#include "XErrors.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using varnel::test::ownerOfXResource;
    using varnel::test::XResourceOwner;

    // The statements of EXPECT_NONFATAL_FAILURE cannot see a test's locals.
    Display* display = nullptr;
    Window goneWindow = 0;

    void queryTree (Window window)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
            XFree (children);

        XSync (display, False);
    }

    void askForAnAtomThatDoesNotExist()
    {
        if (auto* name = XGetAtomName (display, (Atom) 0x7ffffff0))
            XFree (name);

        XSync (display, False);
    }

    /** Another X client in a process of its own: it creates a window and destroys it, then
        leaves, each when told. */
    class OtherProcessWindow
    {
    public:
        OtherProcessWindow()
        {
            if (pipe (toChild) != 0 || pipe (fromChild) != 0)
                return;

            child = fork();

            if (child == 0)
                runChild();

            close (toChild[0]);
            close (fromChild[1]);

            if (read (fromChild[0], &window, sizeof (window)) != (ssize_t) sizeof (window))
                window = 0;
        }

        ~OtherProcessWindow() { leave(); }

        Window getWindow() const noexcept { return window; }

        void destroyWindow() { tellAndWait ('d'); }

        void leave()
        {
            if (child <= 0)
                return;

            tellAndWait ('q');
            int status = 0;
            waitpid (child, &status, 0);
            child = 0;
            close (toChild[1]);
            close (fromChild[0]);
        }

    private:
        void tellAndWait (char command)
        {
            char reply = 0;

            if (write (toChild[1], &command, 1) == 1)
                (void) read (fromChild[0], &reply, 1);
        }

        [[noreturn]] void runChild()
        {
            close (toChild[1]);
            close (fromChild[0]);

            // Only Xlib here, and _exit at the end: the child is a copy of a process with JUCE
            // threads that it does not have.
            auto* d = XOpenDisplay (nullptr);
            Window w = d != nullptr ? XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 10, 10, 0, 0, 0) : 0;

            if (d != nullptr)
                XSync (d, False);

            (void) write (fromChild[1], &w, sizeof (w));

            for (char command = 0; read (toChild[0], &command, 1) == 1;)
            {
                if (command == 'd' && d != nullptr)
                {
                    XDestroyWindow (d, w);
                    XSync (d, False);
                }

                if (command == 'q' && d != nullptr)
                    XCloseDisplay (d);

                (void) write (fromChild[1], &command, 1);

                if (command == 'q')
                    break;
            }

            _exit (0);
        }

        int toChild[2] { -1, -1 };
        int fromChild[2] { -1, -1 };
        pid_t child = -1;
        Window window = 0;
    };

    class XErrors : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            display = XOpenDisplay (nullptr);

            if (display == nullptr)
                GTEST_SKIP() << "no X display";
        }

        void TearDown() override
        {
            if (display != nullptr)
                XCloseDisplay (display);

            display = nullptr;
        }
    };
} // namespace

TEST_F (XErrors, AWindowOfAnotherProcessThatHasGoneIsIgnored)
{
    OtherProcessWindow other;
    ASSERT_NE (other.getWindow(), 0u);
    EXPECT_EQ (ownerOfXResource (display, other.getWindow()), XResourceOwner::otherConnection);

    // Gone while its client stays connected, then with its client: a request about it that
    // was on its way fails, and the handler lets the process and the test go on.
    other.destroyWindow();
    queryTree (other.getWindow());
    EXPECT_EQ (ownerOfXResource (display, other.getWindow()), XResourceOwner::otherConnection);

    other.leave();
    queryTree (other.getWindow());
    EXPECT_EQ (ownerOfXResource (display, other.getWindow()), XResourceOwner::otherConnection);
}

TEST_F (XErrors, AWindowOfAnotherConnectionOfThisProcessThatHasGoneIsIgnored)
{
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    const auto window = XCreateSimpleWindow (other, DefaultRootWindow (other), 0, 0, 10, 10, 0, 0, 0);
    XSync (other, False);
    EXPECT_EQ (ownerOfXResource (display, window), XResourceOwner::otherConnection);
    EXPECT_EQ (ownerOfXResource (other, window), XResourceOwner::thisConnection);

    XDestroyWindow (other, window);
    XSync (other, False);
    queryTree (window);

    XCloseDisplay (other);
    queryTree (window);
}

TEST_F (XErrors, AWindowOfTheConnectionThatAsksFailsTheTest)
{
    goneWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    XSync (display, False);
    EXPECT_EQ (ownerOfXResource (display, goneWindow), XResourceOwner::thisConnection);

    XDestroyWindow (display, goneWindow);
    XSync (display, False);
    EXPECT_EQ (ownerOfXResource (display, goneWindow), XResourceOwner::thisConnection);

    EXPECT_NONFATAL_FAILURE (queryTree (goneWindow), "made by the connection that asked");
}

TEST_F (XErrors, AnErrorAboutNoWindowFailsTheTest)
{
    EXPECT_EQ (ownerOfXResource (display, DefaultRootWindow (display)), XResourceOwner::none);
    EXPECT_NONFATAL_FAILURE (askForAnAtomThatDoesNotExist(), "made by the connection that asked");
}
