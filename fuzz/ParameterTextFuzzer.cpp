// The parameters' text-to-value functions with arbitrary text, as hosts hand over what a user
// typed: UTF-8 through the CLAP wrapper's params.text_to_value (the wrapper's own objects,
// linked in), UTF-16 as JUCE's VST3 client turns it into a string for the parameters. Either
// way every parsed value is a finite normalised value in 0 .. 1, and the text shown for it
// reads back to a value showing the same text.

#include "FuzzCheck.h"
#include "FuzzHost.h"
#include "FuzzInputs.h"
#include "PluginProcessor.h"

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/plugin-factory.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using varnel::fuzz::check;

namespace
{
    const clap_plugin_t* clapPlugin = nullptr;
    const clap_plugin_params_t* clapParams = nullptr;
    std::vector<clap_id> clapIds;
    VarnelFilterOruAudioProcessor* processor = nullptr;

    void parseThroughClap (const std::string& text)
    {
        for (const auto id : clapIds)
        {
            double value = 0.0;

            if (! clapParams->text_to_value (clapPlugin, id, text.c_str(), &value))
                continue;

            check (std::isfinite (value) && value >= 0.0 && value <= 1.0, "parsed value not finite or outside 0 .. 1");

            char shown[256] {}, shownAgain[256] {};
            double again = 0.0;
            check (clapParams->value_to_text (clapPlugin, id, value, shown, sizeof (shown)), "no text for a parsed value");
            check (clapParams->text_to_value (clapPlugin, id, shown, &again), "the text shown for a value does not parse");
            check (clapParams->value_to_text (clapPlugin, id, again, shownAgain, sizeof (shownAgain)), "no text for a parsed value");
            check (std::strcmp (shown, shownAgain) == 0, "the text shown for a parsed value reads back differently");
        }
    }

    void parseAsVst3 (const std::vector<uint8_t>& bytes)
    {
        std::vector<juce::CharPointer_UTF16::CharType> units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back ((juce::CharPointer_UTF16::CharType) (bytes[i] | (bytes[i + 1] << 8)));
        units.push_back (0);

        // As the VST3 client's fromString does it.
        const juce::String text (juce::CharPointer_UTF16 (units.data()));

        for (auto* parameter : processor->getParameters())
        {
            const float value = parameter->getValueForText (text);
            check (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "parsed value not finite or outside 0 .. 1");

            const auto shown = parameter->getText (value, 128);
            check (parameter->getText (parameter->getValueForText (shown), 128) == shown, "the text shown for a parsed value reads back differently");
        }
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The wrapper brings JUCE up in its entry's init, as in a host.
    check (clap_entry.init (""), "clap_entry.init failed");
    const auto* factory = static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
    check (factory != nullptr, "no factory");

    clapPlugin = factory->create_plugin (factory, &varnel::fuzz::bareHost, factory->get_plugin_descriptor (factory, 0)->id);
    check (clapPlugin != nullptr && clapPlugin->init (clapPlugin), "no plug-in instance");
    clapParams = static_cast<const clap_plugin_params_t*> (clapPlugin->get_extension (clapPlugin, CLAP_EXT_PARAMS));
    check (clapParams != nullptr, "no params extension");

    for (uint32_t i = 0; i < clapParams->count (clapPlugin); ++i)
    {
        clap_param_info_t info {};
        check (clapParams->get_info (clapPlugin, i, &info), "no parameter information");
        clapIds.push_back (info.id);
    }

    processor = new VarnelFilterOruAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = varnel::fuzz::HostText::parse (data, size);

    if (input.utf16)
        parseAsVst3 (input.bytes);
    else
        parseThroughClap (std::string (input.bytes.begin(), input.bytes.end()));

    return 0;
}
