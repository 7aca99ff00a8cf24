#include "XErrors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    varnel::test::installXErrorHandler();
    const int result = RUN_ALL_TESTS();
    return varnel::test::xErrorsOutsideTests() ? 1 : result;
}
