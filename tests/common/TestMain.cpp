/*
 * Runs the GoogleTest tests under a JUCE GUI initialiser, after installing the X error handler and
 * creating the window-manager atoms.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "WindowManagerAtoms.h"
#include "XErrors.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    varnel::test::installXErrorHandler();
    const varnel::test::DesktopAtoms atoms; // before JUCE opens its display
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    // An X error outside any test fails the run, even when every test passed.
    return varnel::test::xErrorsOutsideTests() ? 1 : result;
}
