#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
            removeWhole (folder.getFullPathName().toStdString());
        }

        const juce::File& home() const noexcept { return folder; }

        /** Where the user preset folder lies under this HOME on Linux. */
        juce::File presetFolder() const
        {
            return folder.getChildFile (".config/Brenvik/Varnel Series/Varnel Filter Oru/Presets");
        }

    private:
        /** Removes the folder and everything in it, read-only parts included, by the names'
            own bytes: a test may leave names there that are not UTF-8, and JUCE's own
            listing overflows its strings on some of them. */
        static void removeWhole (const std::string& path)
        {
            namespace fs = std::filesystem;
            std::error_code error;

            fs::permissions (path, fs::perms::owner_all, fs::perm_options::add, error);

            for (auto it = fs::recursive_directory_iterator (path, error); ! error && it != fs::recursive_directory_iterator(); it.increment (error))
                if (! it->is_symlink (error))
                    fs::permissions (it->path(), fs::perms::owner_all, fs::perm_options::add, error);

            fs::remove_all (path, error);
        }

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
