// The editor's X events inside a host's main thread, through the wrapper's objects linked into
// this binary: the test shares the plug-in's JUCE, so it can make JUCE's X connection read
// ahead, as JUCE itself does in any call that waits for the server.

// GoogleTest and JUCE before Xlib, whose macros (None, Bool) they would not survive.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ClapHost.h"
#include "HostWindow.h"

#include <chrono>
#include <cstdlib>
#include <string>

using namespace clap_test;

TEST (ClapEditorInput, AClickXlibHasAlreadyReadIsHandledWithoutAnotherEvent)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the GUI tests need an X display (run under xvfb-run)";
    HostWindow hostWindow;
    ASSERT_TRUE (hostWindow.isOpen());
    EntryScope entry;

    struct Case
    {
        bool timerSupport, fdSupport;
    };

    for (const auto& c : { Case { true, true }, Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE (std::string ("timer-support ") + (c.timerSupport ? "yes" : "no") + ", posix-fd-support " + (c.fdSupport ? "yes" : "no"));

        TestHost host;
        host.offersTimerSupport = c.timerSupport;
        host.offersFdSupport = c.fdSupport;
        Plugin plugin (entry, host);
        ASSERT_TRUE (plugin.isValid());
        const auto* gui = plugin.gui();

        const auto window = hostWindow.clapWindow();
        ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_parent (plugin.get(), &window));
        ASSERT_TRUE (gui->show (plugin.get()));
        ASSERT_TRUE (host.pumpUntil ([&] { return hostWindow.children().size() == 1; }));
        const auto editorWindow = hostWindow.children().front();

        // Once the editor has settled (its first timer tick, its first paint), nothing new
        // comes from the server while nobody touches it.
        host.pump (std::chrono::milliseconds (300));
        host.flushRequests = 0;

        // A click on ">" (the next preset) reaches the plug-in's connection; then JUCE asks
        // the server for the pointer, and Xlib, reading up to the reply, takes the click
        // into its own queue. The connection has nothing more to read.
        hostWindow.click (editorWindow, 691, 41);
        XSync (hostWindow.display, False);
        juce::Desktop::getMousePosition();

        EXPECT_TRUE (host.pumpUntil ([&] { return host.flushRequests > 0; })) << "the click was not handled";

        gui->destroy (plugin.get());
        EXPECT_TRUE (host.pumpUntil ([&] { return hostWindow.children().empty(); }));
    }
}
