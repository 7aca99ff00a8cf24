#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace varnel::test
{
    /** Points HOME at a new empty folder for the lifetime of the object (and unsets
        XDG_CONFIG_HOME, which would otherwise move the application-data folder), so the user
        preset folder lies inside it. Restores both afterwards. */
    class TempHome
    {
    public:
        TempHome()
            : folder (juce::File::createTempFile ("home"))
        {
            folder.createDirectory();
            saveVariable ("HOME", savedHome, hadHome);
            saveVariable ("XDG_CONFIG_HOME", savedConfigHome, hadConfigHome);
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            unsetenv ("XDG_CONFIG_HOME");
        }

        ~TempHome()
        {
            restoreVariable ("HOME", savedHome, hadHome);
            restoreVariable ("XDG_CONFIG_HOME", savedConfigHome, hadConfigHome);
            folder.setReadOnly (false, true);
            folder.deleteRecursively();
        }

        const juce::File& home() const noexcept { return folder; }

        /** Where the user preset folder lies under this HOME on Linux. */
        juce::File presetFolder() const
        {
            return folder.getChildFile (".config/Brenvik/Varnel Series/Varnel Filter Oru/Presets");
        }

    private:
        static void saveVariable (const char* name, juce::String& value, bool& had)
        {
            const char* v = std::getenv (name);
            had = v != nullptr;
            value = had ? juce::String (v) : juce::String();
        }

        static void restoreVariable (const char* name, const juce::String& value, bool had)
        {
            if (had)
                setenv (name, value.toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        juce::File folder;
        juce::String savedHome, savedConfigHome;
        bool hadHome = false, hadConfigHome = false;

        JUCE_DECLARE_NON_COPYABLE (TempHome)
    };
} // namespace varnel::test
