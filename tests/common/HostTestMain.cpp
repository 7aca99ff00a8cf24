// The main of the test binaries that play a host without JUCE around them: GoogleTest and the
// X error handler a host installs.

#include "XErrors.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    varnel::test::installXErrorHandler();
    const int result = RUN_ALL_TESTS();
    return varnel::test::xErrorsOutsideTests() ? 1 : result;
}
