// The main of the test binaries that play a host without JUCE around them: GoogleTest, the X
// error handler a host installs and the window-manager atoms a desktop has.

#include <gtest/gtest.h>

#include "WindowManagerAtoms.h"
#include "XErrors.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    varnel::test::installXErrorHandler();
    const varnel::test::DesktopAtoms atoms;
    const int result = RUN_ALL_TESTS();
    return varnel::test::xErrorsOutsideTests() ? 1 : result;
}
