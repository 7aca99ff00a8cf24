#include "Preset.h"

#include "StoredText.h"

#include <cstring>

namespace
{
    namespace Attr
    {
        constexpr const char* name = "name";
        constexpr const char* cutoff = "cutoff";
        constexpr const char* resonance = "resonance";
        constexpr const char* drive = "drive";
        constexpr const char* makeupGain = "makeupGain";
        constexpr const char* mode = "mode";
        constexpr const char* slope = "slope";
        constexpr const char* oversampling = "oversampling";
        constexpr const char* core = "core";
        constexpr const char* varnelColor = "varnelColor";
    } // namespace Attr

    bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    /** The attribute read as a number, as XmlElement::getDoubleAttribute reads it, without
        the int overflow of JUCE's reader on an exponent of many digits. */
    double readDoubleAttribute (const juce::XmlElement& element, const char* attribute, double defaultValue)
    {
        if (! element.hasAttribute (attribute))
            return defaultValue;

        return StoredText::withBoundedExponents (element.getStringAttribute (attribute)).getDoubleValue();
    }

    /** The attribute's leading decimal integer after white space and an optional minus sign,
        digits beyond the range wrapping modulo 2^32: what XmlElement::getIntAttribute gives,
        without its signed overflow when the text is "-2147483648" (or wraps onto it). */
    int readIntAttribute (const juce::XmlElement& element, const char* attribute, int defaultValue) noexcept
    {
        if (! element.hasAttribute (attribute))
            return defaultValue;

        const auto text = element.getStringAttribute (attribute);
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        juce::uint32 v = 0;

        for (auto c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
            v = v * 10u + (juce::uint32) (c - '0');

        if (negative)
            v = 0u - v;

        // Two's complement reinterpretation, well defined for every 32-bit pattern.
        juce::int32 result;
        std::memcpy (&result, &v, sizeof (result));
        return result;
    }
} // namespace

bool Preset::isSameAs (const Preset& other) const noexcept
{
    return name == other.name && sameBits (cutoff, other.cutoff) && sameBits (resonance, other.resonance)
           && sameBits (drive, other.drive) && sameBits (makeupGain, other.makeupGain) && mode == other.mode
           && slope == other.slope && oversampling == other.oversampling && core == other.core
           && varnelColor == other.varnelColor;
}

bool presetFromXml (const juce::XmlElement& element, Preset& out)
{
    if (! element.hasTagName (PresetXml::presetTag))
        return false;

    // A missing "oversampling" reads as Off, unlike a fresh record; a missing name is not
    // left empty.
    out.name = element.getStringAttribute (Attr::name, "User Preset");
    out.cutoff = (float) readDoubleAttribute (element, Attr::cutoff, 20000.0);
    out.resonance = (float) readDoubleAttribute (element, Attr::resonance, 0.0);
    out.drive = (float) readDoubleAttribute (element, Attr::drive, 1.0);
    out.makeupGain = (float) readDoubleAttribute (element, Attr::makeupGain, 0.0);
    out.mode = readIntAttribute (element, Attr::mode, 0);
    out.slope = readIntAttribute (element, Attr::slope, 2);
    out.oversampling = readIntAttribute (element, Attr::oversampling, 0);
    out.core = readIntAttribute (element, Attr::core, 0);
    out.varnelColor = readIntAttribute (element, Attr::varnelColor, 0);
    return true;
}

std::unique_ptr<juce::XmlElement> presetToXml (const Preset& preset)
{
    auto element = std::make_unique<juce::XmlElement> (PresetXml::presetTag);

    // Floats go out as doubles, with enough digits that reading the text back and narrowing it
    // to float gives the same float, and whatever the process's locale.
    element->setAttribute (Attr::name, preset.name);
    element->setAttribute (Attr::cutoff, StoredText::doubleText ((double) preset.cutoff));
    element->setAttribute (Attr::resonance, StoredText::doubleText ((double) preset.resonance));
    element->setAttribute (Attr::drive, StoredText::doubleText ((double) preset.drive));
    element->setAttribute (Attr::makeupGain, StoredText::doubleText ((double) preset.makeupGain));
    element->setAttribute (Attr::mode, preset.mode);
    element->setAttribute (Attr::slope, preset.slope);
    element->setAttribute (Attr::oversampling, preset.oversampling);
    element->setAttribute (Attr::core, preset.core);
    element->setAttribute (Attr::varnelColor, preset.varnelColor);
    return element;
}

bool presetsFromBankXml (const juce::XmlElement& element, juce::Array<Preset>& out)
{
    if (! element.hasTagName (PresetXml::bankTag))
        return false;

    juce::Array<Preset> presets;

    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        Preset preset;

        if (presetFromXml (*child, preset))
            presets.add (std::move (preset));
    }

    out.swapWith (presets);
    return true;
}
