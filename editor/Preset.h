#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** One complete setting of the nine parameters with a display name. Factory presets, the user
    bank, bank entries and the undo history are all lists of it.

    The float fields hold plain values in the parameters' own units (Hz, dB), the int fields
    choice indices. Nothing is range-checked here: a record read from a file may hold any
    number, and values are brought into range only when a preset is applied. */
struct Preset
{
    juce::String name;
    float cutoff = 20000.0f; // Hz
    float resonance = 0.0f;
    float drive = 1.0f;
    float makeupGain = 0.0f; // dB
    int mode = 0; // 0 LowPass, 1 HighPass, 2 BandPass
    int slope = 2; // 0, 1, 2
    int oversampling = 1; // 0 Off, 1 2x
    int core = 0; // 0 Varnel Core, 1 Clean Core
    int varnelColor = 0; // 0 Now, 1 Vintage

    /** Same name and the same nine values, the floats compared bit for bit (so a record
        holding a NaN equals its own copy). */
    bool isSameAs (const Preset& other) const noexcept;
};

namespace PresetXml
{
    /** Tag of a preset element, the root of a ".vrop" or ".vropreset" file. */
    inline constexpr const char* presetTag = "VarnelFilterOruPreset";
    /** Tag of a bank element, the root of a ".vrob" file. */
    inline constexpr const char* bankTag = "VarnelFilterOruBank";
} // namespace PresetXml

/** Fills the record from a preset element (tag compared without regard to letter case);
    missing attributes take their defaults. Returns false, leaving the record untouched, for
    any other element. */
bool presetFromXml (const juce::XmlElement& element, Preset& out);

/** A new preset element holding the name and the nine values, attributes in file order. */
std::unique_ptr<juce::XmlElement> presetToXml (const Preset& preset);

/** Replaces the list with the preset elements among the bank element's direct children, in
    document order (other children are skipped). Returns false, leaving the list untouched,
    when the element is not a bank element. The bank's "name" is the caller's to read. */
bool presetsFromBankXml (const juce::XmlElement& element, juce::Array<Preset>& out);
