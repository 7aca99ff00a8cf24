#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's fonts by the names of its design ("Helvetica", "Consolas"). Where a named
    family is not installed, JUCE's Linux back end would draw every glyph with its one
    regular-weight fallback face, losing bold and the fixed pitch; such a name is mapped to
    the platform's default family of the same kind instead (sans-serif, or monospaced for
    "Consolas"), which keeps the requested style. */
juce::Font makeEditorFont (const juce::String& typefaceName, float height, int styleFlags);
