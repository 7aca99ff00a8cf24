/*
 * Turns a design font name into a juce::Font that exists on this machine. A family that is not
 * installed is swapped for the platform default of the same kind, monospaced for Consolas and
 * sans-serif for every other name, keeping height and style flags.
 */
#include "EditorFonts.h"

namespace
{
    bool isInstalled (const juce::String& family)
    {
        // The list of installed families does not change while the module is loaded.
        static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
        // The match ignores case.
        return installed.contains (family, true);
    }

    bool isMonospacedName (const juce::String& family)
    {
        // Only this name counts as monospaced. Any other missing family becomes sans-serif.
        return family.equalsIgnoreCase ("Consolas");
    }
} // namespace

juce::Font makeEditorFont (const juce::String& typefaceName, float height, int styleFlags)
{
    if (isInstalled (typefaceName))
        return juce::Font (typefaceName, height, styleFlags);

    const auto& substitute = isMonospacedName (typefaceName) ? juce::Font::getDefaultMonospacedFontName()
                                                             : juce::Font::getDefaultSansSerifFontName();
    return juce::Font (substitute, height, styleFlags);
}
