#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varnel::test
{
    /** The built VST3 bundle in the build tree. */
    inline juce::File builtVst3Bundle() { return juce::File (VARNEL_VST3_BUNDLE); }

    /** Scans the built bundle with JUCE's VST3 hosting; the first description found. */
    inline std::unique_ptr<juce::PluginDescription> scanBuiltVst3()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, builtVst3Bundle().getFullPathName());

        if (found.isEmpty())
            return nullptr;

        return std::make_unique<juce::PluginDescription> (*found.getFirst());
    }

    /** A new instance of the built plug-in, as a host creates it (null on failure). */
    inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto description = scanBuiltVst3();

        if (description == nullptr)
            return nullptr;

        juce::VST3PluginFormat format;
        juce::String error;
        return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
    }
} // namespace varnel::test
