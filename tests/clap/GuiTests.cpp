// The editor embedded into a window of the host's, on the X display the tests run under
// (Xvfb): the GUI calls, sizes and resizing, and editor gestures reaching the host. The host
// runs the plug-in's main-thread work through its reactor and timers (TestHost::pump).

#include "ClapHost.h"

#include <gtest/gtest.h>

// Xlib, with its macros, after GoogleTest.
#include "HostWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace clap_test;

namespace
{
    // The editor's design size and its resize limits.
    constexpr uint32_t designWidth = 1080, designHeight = 414;
    constexpr uint32_t minWidth = 940, minHeight = 360, maxWidth = 1620, maxHeight = 621;

    class ClapGui : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the GUI tests need an X display (run under xvfb-run)";
            ASSERT_TRUE (hostWindow.isOpen());
            ASSERT_TRUE (plugin.isValid());
            ASSERT_NE (gui, nullptr);
        }

        void TearDown() override
        {
            plugin.destroy();
        }

        void openEditor()
        {
            ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
            const auto window = hostWindow.clapWindow();
            ASSERT_TRUE (gui->set_parent (plugin.get(), &window));
            ASSERT_TRUE (gui->show (plugin.get()));
            ASSERT_TRUE (host.pumpUntil ([this] { return editorWindow() != 0 && isViewable (editorWindow()); }));
        }

        Window editorWindow() const
        {
            const auto children = hostWindow.children();
            return children.size() == 1 ? children.front() : 0;
        }

        bool isViewable (Window w) const { return hostWindow.attributes (w).map_state == IsViewable; }

        std::pair<uint32_t, uint32_t> reportedSize() const
        {
            uint32_t width = 0, height = 0;
            EXPECT_TRUE (gui->get_size (plugin.get(), &width, &height));
            return { width, height };
        }

        HostWindow hostWindow;
        EntryScope entry;
        TestHost host;
        Plugin plugin { entry, host };
        const clap_plugin_gui_t* gui = plugin.isValid() ? plugin.gui() : nullptr;
    };
} // namespace

TEST_F (ClapGui, OffersEmbeddedX11Only)
{
    struct Case
    {
        const char* api;
        bool floating;
        bool supported;
    };

    for (const auto& c : { Case { CLAP_WINDOW_API_X11, false, true }, Case { CLAP_WINDOW_API_X11, true, false },
                           Case { CLAP_WINDOW_API_WIN32, false, false }, Case { CLAP_WINDOW_API_COCOA, false, false },
                           Case { CLAP_WINDOW_API_WAYLAND, false, false }, Case { CLAP_WINDOW_API_WAYLAND, true, false } })
        EXPECT_EQ (gui->is_api_supported (plugin.get(), c.api, c.floating), c.supported) << c.api << (c.floating ? " floating" : "");

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin.get(), &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    EXPECT_FALSE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->create (plugin.get(), CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE (gui->create (plugin.get(), nullptr, false));

    ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false)) << "a second editor";

    // The host's scale is applied (ClapGuiSize below).
    EXPECT_TRUE (gui->set_scale (plugin.get(), 2.0));

    const auto window = hostWindow.clapWindow();
    EXPECT_FALSE (gui->set_transient (plugin.get(), &window));

    clap_window_t wrongApi = window;
    wrongApi.api = CLAP_WINDOW_API_WIN32;
    EXPECT_FALSE (gui->set_parent (plugin.get(), &wrongApi));

    gui->destroy (plugin.get());
}

TEST_F (ClapGui, OpensAtTheDesignSizeWithItsResizeHints)
{
    ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));

    const auto [width, height] = reportedSize();
    EXPECT_EQ (width, designWidth);
    EXPECT_EQ (height, designHeight);

    EXPECT_TRUE (gui->can_resize (plugin.get()));

    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui->get_resize_hints (plugin.get(), &hints));
    EXPECT_TRUE (hints.can_resize_horizontally);
    EXPECT_TRUE (hints.can_resize_vertically);
    EXPECT_TRUE (hints.preserve_aspect_ratio);

    // 1080 : 414 in lowest terms.
    EXPECT_EQ (hints.aspect_ratio_width, 60u);
    EXPECT_EQ (hints.aspect_ratio_height, 23u);

    gui->destroy (plugin.get());
}

TEST_F (ClapGui, AdjustsSizesIntoTheLimitsAndTheAspectRatio)
{
    ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));

    struct Case
    {
        uint32_t width, height;
    };

    const Case requests[] { { 2000, 2000 }, { 100, 100 }, { 1300, 414 }, { 1080, 600 }, { 5000, 100 },
                            { 941, 1000 }, { 1, 1 },      { 1200, 460 }, { 4000, 4000 }, { 1500, 575 } };

    for (const auto& r : requests)
    {
        uint32_t width = r.width, height = r.height;
        ASSERT_TRUE (gui->adjust_size (plugin.get(), &width, &height));

        EXPECT_GE (width, minWidth) << r.width << " x " << r.height;
        EXPECT_LE (width, maxWidth) << r.width << " x " << r.height;
        EXPECT_GE (height, minHeight) << r.width << " x " << r.height;
        EXPECT_LE (height, maxHeight) << r.width << " x " << r.height;

        // On the 1080 : 414 ratio to within a pixel of rounding.
        EXPECT_NEAR ((double) width * designHeight / designWidth, (double) height, 1.0) << r.width << " x " << r.height;

        // An adjusted size is adjusted no further.
        uint32_t again = width, againHeight = height;
        ASSERT_TRUE (gui->adjust_size (plugin.get(), &again, &againHeight));
        EXPECT_EQ (again, width);
        EXPECT_EQ (againHeight, height);
    }

    // The design size and the largest size are fine as they are.
    for (const auto& keep : { Case { designWidth, designHeight }, Case { maxWidth, maxHeight } })
    {
        uint32_t width = keep.width, height = keep.height;
        ASSERT_TRUE (gui->adjust_size (plugin.get(), &width, &height));
        EXPECT_EQ (width, keep.width);
        EXPECT_EQ (height, keep.height);
    }

    gui->destroy (plugin.get());
}

TEST_F (ClapGui, EmbedsShowsResizesHidesAndCloses)
{
    const auto fdsBefore = host.fds.size();
    EXPECT_FALSE (host.timers.empty()) << "the plug-in ticks JUCE's message loop with a host timer";

    for (const auto& [fd, flags] : host.fds)
        EXPECT_EQ (flags, (clap_posix_fd_flags_t) CLAP_POSIX_FD_READ) << "fd " << fd;

    openEditor();

    // The X11 connection the editor opened joins JUCE's other descriptors in the host reactor.
    EXPECT_GT (host.fds.size(), fdsBefore);

    const auto child = editorWindow();
    ASSERT_NE (child, 0u);
    auto [width, height] = reportedSize();
    auto attributes = hostWindow.attributes (child);
    EXPECT_EQ ((uint32_t) attributes.width, width);
    EXPECT_EQ ((uint32_t) attributes.height, height);

    // The host resizes: first adjust, then set.
    uint32_t newWidth = 1400, newHeight = 540;
    ASSERT_TRUE (gui->adjust_size (plugin.get(), &newWidth, &newHeight));
    ASSERT_TRUE (gui->set_size (plugin.get(), newWidth, newHeight));
    std::tie (width, height) = reportedSize();
    EXPECT_EQ (width, newWidth);
    EXPECT_EQ (height, newHeight);
    EXPECT_TRUE (host.pumpUntil ([&] { return (uint32_t) hostWindow.attributes (child).width == newWidth; }));
    EXPECT_EQ ((uint32_t) hostWindow.attributes (child).height, newHeight);

    // A size the host set itself is not requested back.
    EXPECT_TRUE (host.resizeRequests.empty());

    ASSERT_TRUE (gui->hide (plugin.get()));
    EXPECT_TRUE (host.pumpUntil ([&] { return hostWindow.attributes (child).map_state == IsUnmapped; }));

    ASSERT_TRUE (gui->show (plugin.get()));
    EXPECT_TRUE (host.pumpUntil ([&] { return isViewable (child); }));

    gui->destroy (plugin.get());
    EXPECT_TRUE (host.pumpUntil ([&] { return hostWindow.children().empty(); }));

    // And opens again.
    openEditor();
    gui->destroy (plugin.get());
}

TEST_F (ClapGui, DestroyingThePluginClosesItsOpenEditor)
{
    openEditor();
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 256));

    plugin.destroy();
    host.setPlugin (nullptr);

    // Nothing is left in the host's window, and the descriptors went with the instance.
    for (int i = 0; i < 50 && ! hostWindow.children().empty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_TRUE (hostWindow.children().empty());
    EXPECT_TRUE (host.fds.empty());
    EXPECT_TRUE (host.timers.empty());

    // A new instance opens its editor as before.
    Plugin next (entry, host);
    ASSERT_TRUE (next.isValid());
    ASSERT_TRUE (next.gui()->create (next.get(), CLAP_WINDOW_API_X11, false));
    const auto window = hostWindow.clapWindow();
    ASSERT_TRUE (next.gui()->set_parent (next.get(), &window));
    ASSERT_TRUE (next.gui()->show (next.get()));
    EXPECT_TRUE (host.pumpUntil ([&] { return hostWindow.children().size() == 1; }));
}

namespace
{
    constexpr uint32_t largest = std::numeric_limits<uint32_t>::max();

    using PixelSize = std::pair<uint32_t, uint32_t>;

    /** A length in the editor's units at the host's scale, in whole pixels. */
    uint32_t pixelsAt (double scale, uint32_t units)
    {
        return (uint32_t) std::llround ((double) units * scale);
    }

    /** The share of a window's pixels that are not black. After redirectChildren the
        contents come from the window's own off-screen copy, which no other window on the
        display can cover. */
    double paintedShare (HostWindow& hostWindow, Window w)
    {
        const auto attributes = hostWindow.attributes (w);

        if (attributes.width <= 0 || attributes.height <= 0)
            return 0.0;

        auto* image = XGetImage (hostWindow.display, w, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return 0.0;

        long painted = 0;

        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                if ((XGetPixel (image, x, y) & 0xffffff) != 0)
                    ++painted;

        XDestroyImage (image);
        return (double) painted / ((double) attributes.width * attributes.height);
    }

    /** Gives the children of the host's window their own off-screen copies, for
        paintedShare. */
    void redirectChildren (HostWindow& hostWindow)
    {
        int event = 0, error = 0;
        ASSERT_TRUE (XCompositeQueryExtension (hostWindow.display, &event, &error));
        XCompositeRedirectSubwindows (hostWindow.display, hostWindow.window, CompositeRedirectAutomatic);
    }

    /** The editor as a host sizes and scales it: the X11 window it embeds, the sizes it reads
        and sets, and the editor's corner resizer under the host's mouse. */
    class ClapGuiSize : public ClapGui
    {
    protected:
        /** Creates, scales, embeds and shows the editor, in the order of the CLAP headers. */
        void openEditorAt (double scale)
        {
            ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
            ASSERT_TRUE (gui->set_scale (plugin.get(), scale));
            const auto window = hostWindow.clapWindow();
            ASSERT_TRUE (gui->set_parent (plugin.get(), &window));
            ASSERT_TRUE (gui->show (plugin.get()));
            ASSERT_TRUE (host.pumpUntil ([this] { return editorWindow() != 0 && isViewable (editorWindow()); }));
        }

        void closeEditor()
        {
            gui->destroy (plugin.get());
            EXPECT_TRUE (host.pumpUntil ([this] { return hostWindow.children().empty(); }));
        }

        PixelSize adjusted (PixelSize size) const
        {
            EXPECT_TRUE (gui->adjust_size (plugin.get(), &size.first, &size.second));
            return size;
        }

        PixelSize windowSize() const
        {
            const auto attributes = hostWindow.attributes (editorWindow());
            return { (uint32_t) attributes.width, (uint32_t) attributes.height };
        }

        /** Whether the editor's X11 window comes to the size get_size reports. */
        bool windowTakesTheReportedSize()
        {
            return host.pumpUntil ([this] { return windowSize() == reportedSize(); });
        }

        /** Drags the editor's corner resizer from (x, y) of its window by (dx, dy), as the X
            server reports a drag: the left button pressed, the pointer moved in four steps
            with the button held, and released. Every step gives the editor a new size, which
            it asks the host for; the drag waits for each request, so that the editor has
            handled every step when it returns. False when a step went unasked. */
        bool dragCorner (int x, int y, int dx, int dy)
        {
            const auto target = editorWindow();

            if (target == 0)
                return false;

            varnel::test::sendButton (hostWindow.display, target, x, y, true, eventTime);
            auto everyStepAsked = true;

            for (int step = 1; step <= 4; ++step)
            {
                const auto requestsBefore = host.resizeRequests.size();
                varnel::test::sendDragMotion (hostWindow.display, target, x + dx * step / 4, y + dy * step / 4, eventTime);
                everyStepAsked = host.pumpUntil ([&] { return host.resizeRequests.size() > requestsBefore; }) && everyStepAsked;
            }

            varnel::test::sendButton (hostWindow.display, target, x + dx, y + dy, false, eventTime);
            host.pump (std::chrono::milliseconds (20));
            return everyStepAsked;
        }

        /** The point of the editor's corner resizer (its last 18 x 18 units, bottom-right
            triangle) in the window, at a scale. */
        static std::pair<int, int> cornerAt (double scale) { return { (int) (1076 * scale), (int) (410 * scale) }; }

        Time eventTime = 500000;
    };
} // namespace

TEST_F (ClapGuiSize, AdjustSizeGivesTheLargestSizeThatFitsForAny32BitSizeAtAnyScale)
{
    const PixelSize requests[] { { 0, 0 }, { 1, 1 }, { largest, largest }, { largest, 0 }, { 0, largest }, { largest, 500 }, { 1400, largest }, { 2147483647u, 2147483648u }, { 2147483648u, 2147483648u }, { 1300, 414 }, { 1080, 600 }, { 1201, 460 }, { 1500, 575 }, { 2500, 960 }, { 3000, 1000 }, { 4000, 1500 }, { 4860, 1863 } };

    for (const auto scale : { 1.0, 1.25, 1.5, 2.0, 3.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_scale (plugin.get(), scale));

        const PixelSize smallest { pixelsAt (scale, minWidth), pixelsAt (scale, minHeight) };
        const PixelSize biggest { pixelsAt (scale, maxWidth), pixelsAt (scale, maxHeight) };

        // The extremes, whatever the rounding inside: the limits times the scale.
        EXPECT_EQ (adjusted ({ largest, largest }), biggest);
        EXPECT_EQ (adjusted ({ 0, 0 }), smallest);

        for (const auto& request : requests)
        {
            SCOPED_TRACE (std::to_string (request.first) + " x " + std::to_string (request.second));
            const auto [width, height] = adjusted (request);

            EXPECT_GE (width, smallest.first);
            EXPECT_LE (width, biggest.first);
            EXPECT_GE (height, smallest.second);
            EXPECT_LE (height, biggest.second);
            EXPECT_NEAR ((double) width * designHeight / designWidth, (double) height, scale + 1.0) << "on the 1080 : 414 ratio";

            // It fits in the size asked for, when that is no smaller than the smallest size.
            if (request.first >= smallest.first && request.second >= smallest.second)
            {
                EXPECT_LE (width, request.first);
                EXPECT_LE (height, request.second);
            }

            // An answer is a size the editor takes as it is.
            EXPECT_EQ (adjusted ({ width, height }), PixelSize (width, height));
        }

        gui->destroy (plugin.get());
    }
}

TEST_F (ClapGuiSize, SetSizeIsTrueOnlyWhenTheEditorTakesExactlyThatSize)
{
    // The sizes hosts were told yes to while the editor took another, and what it takes now.
    struct Exact
    {
        PixelSize request, taken;
    };

    openEditorAt (1.0);

    for (const auto& c : { Exact { { 500, 200 }, { minWidth, minHeight } }, Exact { { 0, 0 }, { minWidth, minHeight } },
                           Exact { { largest, largest }, { maxWidth, maxHeight } }, Exact { { 1200, 414 }, adjusted ({ 1200, 414 }) } })
    {
        SCOPED_TRACE (std::to_string (c.request.first) + " x " + std::to_string (c.request.second));
        EXPECT_FALSE (gui->set_size (plugin.get(), c.request.first, c.request.second));
        EXPECT_EQ (reportedSize(), c.taken);
        EXPECT_TRUE (windowTakesTheReportedSize());
    }

    closeEditor();

    // At every scale: true exactly for the sizes adjust_size keeps, and the editor and its
    // window then have the size adjust_size answers.
    const PixelSize requests[] { { 1080, 414 }, { 1300, 498 }, { 1620, 621 }, { 2160, 828 }, { 1200, 460 }, { 1205, 462 }, { 2001, 767 }, { 940, 360 }, { 1881, 721 }, { 3, largest } };

    for (const auto scale : { 1.0, 1.5, 2.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        openEditorAt (scale);

        for (const auto& request : requests)
        {
            SCOPED_TRACE (std::to_string (request.first) + " x " + std::to_string (request.second));
            const auto expected = adjusted (request);
            EXPECT_EQ (gui->set_size (plugin.get(), request.first, request.second), expected == request);
            EXPECT_EQ (reportedSize(), expected);
            EXPECT_TRUE (windowTakesTheReportedSize());
        }

        // A size the host set is not requested back.
        EXPECT_TRUE (host.resizeRequests.empty());
        closeEditor();
    }
}

TEST_F (ClapGuiSize, ARefusedResizeRequestPutsTheEditorBackToTheSizeTheHostHolds)
{
    openEditor();
    const auto held = reportedSize();
    const auto [x, y] = cornerAt (1.0);

    // The user drags the corner resizer; the host refuses every size the editor asks for.
    host.acceptsResize = false;
    ASSERT_TRUE (dragCorner (x, y, 125, 48)) << "the corner resizer did not ask the host";
    const auto refused = host.resizeRequests.back();
    EXPECT_NE (refused, held);

    EXPECT_EQ (reportedSize(), held);
    EXPECT_TRUE (windowTakesTheReportedSize());

    // The editor itself went back too: the same drag, now accepted, starts from the held size
    // and asks for the same size as before, which the editor and its window then have.
    host.resizeRequests.clear();
    host.acceptsResize = true;
    ASSERT_TRUE (dragCorner (x, y, 125, 48));
    EXPECT_EQ (host.resizeRequests.back(), refused);
    EXPECT_EQ (reportedSize(), refused);
    EXPECT_TRUE (windowTakesTheReportedSize());
    EXPECT_EQ (adjusted (refused), refused) << "the corner resizer makes sizes the host can set";

    gui->destroy (plugin.get());
}

TEST_F (ClapGuiSize, TheHostsScaleSizesTheWindowInPhysicalPixels)
{
    for (const auto scale : { 1.0, 1.5, 2.0, 3.0 })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_scale (plugin.get(), scale));

        const PixelSize expected { pixelsAt (scale, designWidth), pixelsAt (scale, designHeight) };
        EXPECT_EQ (reportedSize(), expected);
        EXPECT_EQ (adjusted (expected), expected);

        // The ratio does not change with the scale.
        clap_gui_resize_hints_t hints {};
        ASSERT_TRUE (gui->get_resize_hints (plugin.get(), &hints));
        EXPECT_TRUE (hints.preserve_aspect_ratio);
        EXPECT_EQ (hints.aspect_ratio_width, 60u);
        EXPECT_EQ (hints.aspect_ratio_height, 23u);

        const auto window = hostWindow.clapWindow();
        ASSERT_TRUE (gui->set_parent (plugin.get(), &window));
        ASSERT_TRUE (gui->show (plugin.get()));
        ASSERT_TRUE (host.pumpUntil ([this] { return editorWindow() != 0 && isViewable (editorWindow()); }));
        EXPECT_EQ (windowSize(), expected) << "the X11 window is the size get_size reports";

        closeEditor();
    }

    redirectChildren (hostWindow);
    openEditorAt (2.0);
    EXPECT_TRUE (host.pumpUntil ([this] { return paintedShare (hostWindow, editorWindow()) > 0.99; }, std::chrono::seconds (10)))
        << "the editor draws over " << paintedShare (hostWindow, editorWindow()) << " of its window";

    // Input lands where the editor draws: ">" (design position 679, 29, 24 x 24) at twice
    // its place steps to the next preset, whose values reach the host.
    host.pump (std::chrono::milliseconds (200));
    host.flushRequests = 0;
    hostWindow.click (editorWindow(), 2 * 691, 2 * 41);
    ASSERT_TRUE (host.pumpUntil ([this] { return host.flushRequests > 0; })) << "the click missed the preset button";

    OutputEvents out;
    plugin.params()->flush (plugin.get(), InputEvents().get(), out.get());
    EXPECT_TRUE (std::any_of (out.events.begin(), out.events.end(), [] (const RecordedEvent& e) { return e.type == CLAP_EVENT_PARAM_VALUE; }));

    // The corner resizer asks for sizes in the host's pixels too.
    const auto [x, y] = cornerAt (2.0);
    ASSERT_TRUE (dragCorner (x, y, 250, 96));
    const auto asked = host.resizeRequests.back();
    EXPECT_EQ (asked.first % 2, 0u);
    EXPECT_EQ (asked.second % 2, 0u);
    EXPECT_GT (asked.first, 2 * designWidth);
    EXPECT_EQ (adjusted (asked), asked);
    EXPECT_EQ (reportedSize(), asked);
    EXPECT_TRUE (windowTakesTheReportedSize());

    gui->destroy (plugin.get());
}

TEST_F (ClapGuiSize, RefusesScalesItCannotHonour)
{
    EXPECT_FALSE (gui->set_scale (plugin.get(), 2.0)) << "no editor yet";

    ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
    const PixelSize design { designWidth, designHeight };

    for (const auto scale : { 0.0, -0.0, -1.0, -2.0, 0.5, 0.999, 8.001, 20.0, 1.0e9, std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min() })
    {
        EXPECT_FALSE (gui->set_scale (plugin.get(), scale)) << scale;
        EXPECT_EQ (reportedSize(), design) << scale;
    }

    // The ends of the range are taken.
    EXPECT_TRUE (gui->set_scale (plugin.get(), 8.0));
    EXPECT_EQ (reportedSize(), PixelSize (8 * designWidth, 8 * designHeight));
    EXPECT_FALSE (gui->set_scale (plugin.get(), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ (reportedSize(), PixelSize (8 * designWidth, 8 * designHeight)) << "a refused scale leaves the one in effect";
    EXPECT_TRUE (gui->set_scale (plugin.get(), 1.0));
    EXPECT_EQ (reportedSize(), design);

    gui->destroy (plugin.get());
}

TEST_F (ClapGuiSize, AScaleSetOnceEmbeddedAsksTheHostForTheNewSize)
{
    openEditor();

    // Accepted: the editor, its window and what get_size reports all grow.
    EXPECT_TRUE (gui->set_scale (plugin.get(), 2.0));
    EXPECT_EQ (host.resizeRequests, std::vector<PixelSize> { PixelSize (2 * designWidth, 2 * designHeight) });
    EXPECT_EQ (reportedSize(), PixelSize (2 * designWidth, 2 * designHeight));
    EXPECT_TRUE (windowTakesTheReportedSize());

    // Refused: the scale in effect and the size the host holds stay.
    host.acceptsResize = false;
    EXPECT_FALSE (gui->set_scale (plugin.get(), 1.5));
    EXPECT_EQ (host.resizeRequests.size(), 2u);
    EXPECT_EQ (reportedSize(), PixelSize (2 * designWidth, 2 * designHeight));
    EXPECT_EQ (windowSize(), reportedSize());
    EXPECT_EQ (adjusted ({ largest, largest }), PixelSize (2 * maxWidth, 2 * maxHeight)) << "still at scale 2";

    // The scale in effect again: nothing to ask.
    EXPECT_TRUE (gui->set_scale (plugin.get(), 2.0));
    EXPECT_EQ (host.resizeRequests.size(), 2u);

    gui->destroy (plugin.get());
}

TEST (ClapGuiEventLoop, AnEditorIsOfferedOnlyWhenTheHostRunsJucesMessageLoop)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the GUI tests need an X display (run under xvfb-run)";
    HostWindow hostWindow;
    ASSERT_TRUE (hostWindow.isOpen());
    EntryScope entry;

    redirectChildren (hostWindow);

    struct Case
    {
        bool timerSupport, fdSupport;
    };

    for (const auto& c : { Case { true, true }, Case { true, false }, Case { false, true }, Case { false, false } })
    {
        SCOPED_TRACE (std::string ("timer-support ") + (c.timerSupport ? "yes" : "no") + ", posix-fd-support " + (c.fdSupport ? "yes" : "no"));

        TestHost host;
        host.offersTimerSupport = c.timerSupport;
        host.offersFdSupport = c.fdSupport;
        Plugin plugin (entry, host);
        ASSERT_TRUE (plugin.isValid());
        const auto* gui = plugin.gui();
        const auto runs = c.timerSupport || c.fdSupport;

        EXPECT_EQ (gui->is_api_supported (plugin.get(), CLAP_WINDOW_API_X11, false), runs);
        const char* api = nullptr;
        bool floating = true;
        EXPECT_EQ (gui->get_preferred_api (plugin.get(), &api, &floating), runs);

        const auto window = hostWindow.clapWindow();

        if (! runs)
        {
            EXPECT_FALSE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
            EXPECT_FALSE (gui->set_parent (plugin.get(), &window));
            EXPECT_FALSE (gui->show (plugin.get()));
            EXPECT_TRUE (hostWindow.children().empty());
            continue;
        }

        ASSERT_TRUE (gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE (gui->set_parent (plugin.get(), &window));
        ASSERT_TRUE (gui->show (plugin.get()));
        ASSERT_TRUE (host.pumpUntil ([&] { return hostWindow.children().size() == 1; }));

        // The editor paints all of its window.
        const auto editorWindow = hostWindow.children().front();
        EXPECT_TRUE (host.pumpUntil ([&] { return paintedShare (hostWindow, editorWindow) > 0.99; }, std::chrono::seconds (10)))
            << "painted " << paintedShare (hostWindow, editorWindow);

        // The editor takes input: a click on ">" steps to the next preset, and the host is
        // asked to collect its values.
        host.pump (std::chrono::milliseconds (200));
        host.flushRequests = 0;
        hostWindow.click (editorWindow, 691, 41);
        EXPECT_TRUE (host.pumpUntil ([&] { return host.flushRequests > 0; })) << "the editor took no input";

        gui->destroy (plugin.get());
        EXPECT_TRUE (host.pumpUntil ([&] { return hostWindow.children().empty(); }));
    }
}

namespace
{
    /** Turns the mouse wheel over the editor, point after point, until some control moves a
        parameter (whatever the layout), and returns the events the host then collects. */
    std::vector<RecordedEvent> wheelUntilAParameterMoves (HostWindow& hostWindow, Window editor, TestHost& host,
                                                          const std::function<std::vector<RecordedEvent>()>& collect)
    {
        const auto attributes = hostWindow.attributes (editor);
        std::vector<RecordedEvent> collected;

        for (int y = 15; y < attributes.height; y += 30)
        {
            for (int x = 15; x < attributes.width; x += 30)
            {
                hostWindow.wheel (editor, x, y, false);
                host.pump (std::chrono::milliseconds (5));

                const auto events = collect();
                collected.insert (collected.end(), events.begin(), events.end());

                for (const auto& e : collected)
                    if (e.type == CLAP_EVENT_PARAM_VALUE)
                        return collected;
            }
        }

        return collected;
    }

    /** Every value sits inside a gesture of its own parameter: BEGIN, VALUEs, END. */
    void expectWellFormedGestures (const std::vector<RecordedEvent>& events)
    {
        clap_id open = CLAP_INVALID_ID;

        for (const auto& e : events)
        {
            switch (e.type)
            {
                case CLAP_EVENT_PARAM_GESTURE_BEGIN:
                    EXPECT_EQ (open, CLAP_INVALID_ID) << "nested gesture";
                    open = e.paramId;
                    break;

                case CLAP_EVENT_PARAM_VALUE:
                    EXPECT_EQ (e.paramId, open) << "value outside its gesture";
                    EXPECT_GE (e.value, 0.0);
                    EXPECT_LE (e.value, 1.0);
                    break;

                case CLAP_EVENT_PARAM_GESTURE_END:
                    EXPECT_EQ (e.paramId, open) << "end without begin";
                    open = CLAP_INVALID_ID;
                    break;

                default:
                    ADD_FAILURE() << "unexpected event type " << e.type;
            }
        }

        EXPECT_EQ (open, CLAP_INVALID_ID) << "gesture left open";
    }
} // namespace

TEST_F (ClapGui, EditorGesturesReachTheHostThroughAFlushWhenIdle)
{
    openEditor();
    const auto* params = plugin.params();

    auto events = wheelUntilAParameterMoves (hostWindow, editorWindow(), host, [&]
    {
        std::vector<RecordedEvent> got;

        // Not processing: the plug-in asks for a flush, and the flush brings the events.
        if (host.flushRequests > 0)
        {
            host.flushRequests = 0;
            OutputEvents out;
            params->flush (plugin.get(), InputEvents().get(), out.get());
            got = out.events;
        }

        return got;
    });

    ASSERT_FALSE (events.empty()) << "no control of the editor reacted to the mouse wheel";
    expectWellFormedGestures (events);

    // The host now knows the parameter's value; the plug-in holds the same.
    const auto last = std::find_if (events.rbegin(), events.rend(), [] (const RecordedEvent& e) { return e.type == CLAP_EVENT_PARAM_VALUE; });
    ASSERT_NE (last, events.rend());
    EXPECT_NEAR (plugin.value (last->paramId), last->value, 1.0e-6);

    gui->destroy (plugin.get());
}

TEST_F (ClapGui, EditorGesturesTravelWithProcessWhileProcessing)
{
    openEditor();
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 256));
    ASSERT_TRUE (plugin->start_processing (plugin.get()));

    host.flushRequests = 0;

    auto events = wheelUntilAParameterMoves (hostWindow, editorWindow(), host, [&]
    {
        AudioBlock block (256, true);
        OutputEvents out;
        EXPECT_EQ (block.process (plugin, nullptr, &out), CLAP_PROCESS_CONTINUE);
        return out.events;
    });

    ASSERT_FALSE (events.empty()) << "no control of the editor reacted to the mouse wheel";
    expectWellFormedGestures (events);
    EXPECT_EQ (host.flushRequests, 0) << "no flush is needed while processing";

    plugin->stop_processing (plugin.get());
    plugin->deactivate (plugin.get());
    gui->destroy (plugin.get());
}

TEST_F (ClapGui, APresetPickReachesTheHostAsOneGesturePerParameter)
{
    openEditor();
    const auto* params = plugin.params();

    // The parameters in the order a preset sets them, by their position in the host's list.
    const uint32_t applyOrder[] = { 0, 1, 2, 3, 6, 7, 8, 4, 5 };
    std::vector<clap_id> ids;
    for (const auto index : applyOrder)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (plugin.get(), index, &info));
        ids.push_back (info.id);
    }

    // Let the editor's first timer tick pass, then press ">" (design position 679, 29,
    // 24 x 24) to step from "Init" to "Warm LPF".
    host.pump (std::chrono::milliseconds (200));
    host.flushRequests = 0;
    hostWindow.click (editorWindow(), 691, 41);

    std::vector<RecordedEvent> events;
    host.pumpUntil ([&]
                    {
                        if (host.flushRequests > 0)
                        {
                            host.flushRequests = 0;
                            OutputEvents out;
                            params->flush (plugin.get(), InputEvents().get(), out.get());
                            events.insert (events.end(), out.events.begin(), out.events.end());
                        }
                        return events.size() >= 27;
                    },
                    std::chrono::seconds (5));

    ASSERT_EQ (events.size(), 27u) << "a begin, a value and an end for each of the nine parameters";

    // Warm LPF: cutoff 1200 Hz, resonance 0.28 of 0.75, drive 1.8 of 1 .. 10, make-up 3 of
    // 12 dB, low-pass, 24 dB, oversampling on, ladder core, "Now".
    const double expected[] = { -1.0, 0.28 / 0.75, 0.8 / 9.0, 0.25, 0.0, 1.0, 1.0, 0.0, 0.0 };

    for (size_t i = 0; i < 9; ++i)
    {
        SCOPED_TRACE ("parameter " + std::to_string (applyOrder[i]));
        const auto& begin = events[3 * i];
        const auto& value = events[3 * i + 1];
        const auto& end = events[3 * i + 2];
        EXPECT_EQ (begin.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ (value.type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ (end.type, CLAP_EVENT_PARAM_GESTURE_END);
        EXPECT_EQ (begin.paramId, ids[i]);
        EXPECT_EQ (value.paramId, ids[i]);
        EXPECT_EQ (end.paramId, ids[i]);

        if (expected[i] >= 0.0)
            EXPECT_NEAR (value.value, expected[i], 1.0e-6);
        else
        {
            char text[64] {};
            ASSERT_TRUE (params->value_to_text (plugin.get(), ids[i], value.value, text, sizeof (text)));
            EXPECT_EQ (std::string (text).rfind ("1200", 0), 0u) << text;
        }

        EXPECT_NEAR (plugin.value (ids[i]), value.value, 1.0e-6) << "the plug-in holds what the host was told";
    }

    gui->destroy (plugin.get());
}
