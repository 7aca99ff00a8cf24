#include "CommaLocale.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

// The host state: the blob a fresh instance writes, save and restore between instances, the
// inputs that must be ignored, and how a restored tree is reconciled with the parameter set.

namespace
{
    constexpr std::uint32_t xmlBlobMagic = 0x21324356; // "VC2!" read as a little-endian word

    /** A state blob in JUCE's binary XML layout holding exactly this text, as written by
        something other than JUCE: "VC2!", the length, the text and its terminating zero. */
    juce::MemoryBlock withRawText (const char* text)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto length = (std::uint32_t) std::strlen (text);
        block.append (&length, 4);
        block.append (text, length + 1);
        return block;
    }

    struct ParamValue
    {
        const char* id;
        float value;
    };

    // Defaults in the units the state stores (Hz, plain amounts, dB, choice indices).
    constexpr std::array<ParamValue, 9> defaults { {
        { "cutoff", 20000.0f },
        { "resonance", 0.0f },
        { "drive", 1.0f },
        { "makeupGain", 0.0f },
        { "core", 0.0f },
        { "varnelColor", 0.0f },
        { "mode", 0.0f },
        { "slope", 2.0f },
        { "oversampling", 1.0f },
    } };

    // Every value away from its default; the continuous ones sit on their snapping grid.
    constexpr std::array<ParamValue, 9> settingsA { {
        { "cutoff", 1234.5f },
        { "resonance", 0.5f },
        { "drive", 7.25f },
        { "makeupGain", 6.5f },
        { "core", 1.0f },
        { "varnelColor", 1.0f },
        { "mode", 2.0f },
        { "slope", 0.0f },
        { "oversampling", 0.0f },
    } };

    // A second set, different from both of the above in every value.
    constexpr std::array<ParamValue, 9> settingsB { {
        { "cutoff", 250.0f },
        { "resonance", 0.25f },
        { "drive", 3.0f },
        { "makeupGain", 2.0f },
        { "core", 1.0f },
        { "varnelColor", 1.0f },
        { "mode", 1.0f },
        { "slope", 1.0f },
        { "oversampling", 0.0f },
    } };

    float rawValue (VarnelFilterOruAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    void setValue (VarnelFilterOruAudioProcessor& p, const char* id, float value)
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    template <typename Values>
    void setAll (VarnelFilterOruAudioProcessor& p, const Values& values)
    {
        for (const auto& v : values)
            setValue (p, v.id, v.value);
    }

    template <typename Values>
    void expectAll (VarnelFilterOruAudioProcessor& p, const Values& values, const std::string& context)
    {
        for (const auto& v : values)
            EXPECT_FLOAT_EQ (rawValue (p, v.id), v.value) << context << ": " << v.id;
    }

    juce::MemoryBlock saveState (VarnelFilterOruAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restoreState (VarnelFilterOruAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock blobFromXml (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    juce::MemoryBlock blobFromText (const juce::String& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        jassert (xml != nullptr);
        return blobFromXml (*xml);
    }

    /** The XML text of a blob, read from the layout itself rather than through JUCE. */
    juce::String xmlTextOf (const juce::MemoryBlock& block)
    {
        std::uint32_t length = 0;
        std::memcpy (&length, static_cast<const char*> (block.getData()) + 4, 4);
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
    }

    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::parseXML (xmlTextOf (block));
    }

    /** id -> value text of the "PARAM" children; an entry without a value maps to "<none>". */
    std::map<juce::String, juce::String> paramChildren (const juce::XmlElement& root)
    {
        std::map<juce::String, juce::String> children;

        for (auto* child : root.getChildIterator())
            children[child->getStringAttribute ("id")] = child->hasAttribute ("value") ? child->getStringAttribute ("value")
                                                                                       : juce::String ("<none>");
        return children;
    }

    /** A "PARAMETERS" tree holding the given values, optionally without one ID. */
    template <typename Values>
    juce::String parametersXml (const Values& values, const juce::String& rootTag = "PARAMETERS", const char* without = nullptr)
    {
        juce::XmlElement root (rootTag);

        for (const auto& v : values)
        {
            if (without != nullptr && juce::String (v.id) == without)
                continue;

            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", v.id);
            child->setAttribute ("value", (double) v.value);
        }

        return root.toString();
    }

    void putLittleEndian32 (juce::MemoryBlock& block, size_t offset, std::uint32_t word)
    {
        auto* bytes = static_cast<std::uint8_t*> (block.getData()) + offset;
        for (int i = 0; i < 4; ++i)
            bytes[i] = (std::uint8_t) (word >> (8 * i));
    }
} // namespace

TEST (HostState, FreshInstanceWritesTheDefaultsAsBinaryXml)
{
    VarnelFilterOruAudioProcessor p;
    const auto block = saveState (p);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);

    std::uint32_t magic = 0, length = 0;
    std::memcpy (&magic, bytes, 4);
    std::memcpy (&length, bytes + 4, 4);
    EXPECT_EQ (magic, xmlBlobMagic);
    EXPECT_EQ ((size_t) length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    EXPECT_EQ (std::memchr (bytes + 8, 0, length), nullptr) << "the text itself holds no zero byte";

    // JUCE's declaration, one space, then the whole tree on a single line.
    const auto text = xmlTextOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    EXPECT_EQ (xml->getNumChildElements(), 9);

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
    }

    const auto children = paramChildren (*xml);
    for (const auto& d : defaults)
    {
        ASSERT_EQ (children.count (d.id), 1u) << d.id;
        EXPECT_DOUBLE_EQ (children.at (d.id).getDoubleValue(), (double) d.value) << d.id;
    }
}

TEST (HostState, RestoringIntoANewInstanceGivesEveryValueBack)
{
    for (const auto* values : { &settingsA, &settingsB })
    {
        VarnelFilterOruAudioProcessor source;
        setAll (source, *values);
        expectAll (source, *values, "source");

        VarnelFilterOruAudioProcessor restored;
        restoreState (restored, saveState (source));
        expectAll (restored, *values, "restored");

        // The restored instance writes the same values again.
        const auto again = xmlOf (saveState (restored));
        ASSERT_NE (again, nullptr);
        const auto children = paramChildren (*again);
        for (const auto& v : *values)
            EXPECT_FLOAT_EQ ((float) children.at (v.id).getDoubleValue(), v.value) << "saved again: " << v.id;
    }
}

TEST (HostState, UnreadableOrForeignDataChangesNothing)
{
    // A valid blob carrying other values: every case below is this blob (or its text) broken in
    // one way, so a missing check would show up as changed values.
    VarnelFilterOruAudioProcessor donor;
    setAll (donor, settingsB);
    const auto valid = saveState (donor);

    auto withHeader = [&valid] (std::uint32_t magic, std::uint32_t length)
    {
        auto block = valid;
        putLittleEndian32 (block, 0, magic);
        putLittleEndian32 (block, 4, length);
        return block;
    };

    const auto validLength = (std::uint32_t) (valid.getSize() - 9);
    const std::string presetElement = "<VarnelFilterOruPreset name=\"Other\" cutoff=\"250\" resonance=\"0.25\">"
                                      "<PARAM id=\"cutoff\" value=\"250\"/><PARAM id=\"drive\" value=\"3\"/>"
                                      "</VarnelFilterOruPreset>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };

    // Text JUCE's parser must not see: it would read past the end of the first, the fifth and
    // the sixth, save the second and the seventh as text that is not UTF-8, loop for ever on
    // the third and overflow the stack on the fourth; in the one before the last the value in
    // effect and the value saved next would differ, and for the last it would reserve and clear
    // 2 GB.
    const auto validText = xmlTextOf (valid).toStdString();
    const auto closing = validText.rfind ("</");
    const std::string cutShortCharacter = validText + "\xF0";
    auto overlongCharacter = validText;
    overlongCharacter.replace (overlongCharacter.find ("<PARAM "), 6, "<PAR\xC0\xB2");
    const std::string instructionInside = validText.substr (0, closing) + "<?x?>text" + validText.substr (closing);
    std::string deepNesting = validText.substr (0, closing);
    for (int i = 0; i < 100000; ++i)
        deepNesting += "<a>";
    deepNesting += validText.substr (closing);
    const std::string referenceCutOff = validText.substr (0, closing) + "&#x4";
    const std::string unknownEntity = validText.substr (0, closing) + "&<A>&#X;" + validText.substr (closing);
    auto surrogateReference = validText;
    surrogateReference.replace (surrogateReference.find ("id=\"mode\""), 9, "id=\"mo&#55296;de\"");
    auto binaryAttribute = validText;
    binaryAttribute.replace (binaryAttribute.find ("id=\"mode\""), 9, "id=\"mode\" base64:blob=\"2000000000.AAAA\"");
    const std::string documentType = "<!DOCTYPE PARAMETERS SYSTEM \"/dev/zero\">" + validText.substr (validText.find ("<PARAMETERS"));
    auto repeatedAttribute = validText;
    repeatedAttribute.replace (repeatedAttribute.find ("id=\"mode\""), 9, "id=\"mode\" value=\"0.0\"");

    const Case cases[] = {
        { "empty", {} },
        { "text ending in a cut-short character", withRawText (cutShortCharacter.c_str()) },
        { "a character in an overlong form", withRawText (overlongCharacter.c_str()) },
        { "a processing instruction inside the tree", withRawText (instructionInside.c_str()) },
        { "elements nested 100000 deep", withRawText (deepNesting.c_str()) },
        { "a character reference cut off by the end", withRawText (referenceCutOff.c_str()) },
        { "an unknown entity naming markup", withRawText (unknownEntity.c_str()) },
        { "a reference to a surrogate", withRawText (surrogateReference.c_str()) },
        { "an attribute named twice", withRawText (repeatedAttribute.c_str()) },
        { "a document type declaration", withRawText (documentType.c_str()) },
        { "an attribute whose value claims 2 GB", withRawText (binaryAttribute.c_str()) },
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "5 bytes", juce::MemoryBlock (valid.getData(), 5) },
        { "wrong magic", withHeader (0x21324357, validLength) },
        { "magic in the other byte order", withHeader (0x56433221, validLength) },
        { "length 0", withHeader (xmlBlobMagic, 0) },
        { "negative length", withHeader (xmlBlobMagic, 0xFFFFFFFFu) },
        { "most negative length", withHeader (xmlBlobMagic, 0x80000000u) },
        { "text that is not XML", withRawText ("this is not XML at all") },
        { "unterminated XML", withRawText ("<PARAMETERS><PARAM id=\"cutoff\" value=\"250\"") },
        { "a preset element", blobFromText (presetElement) },
        { "another root with PARAM children", blobFromText (parametersXml (settingsB, "PARAMETERS2")) },
        { "a root tag that only starts alike", blobFromText (parametersXml (settingsB, "PARAM")) },
    };

    for (const auto& c : cases)
    {
        VarnelFilterOruAudioProcessor p;
        setAll (p, settingsA);

        restoreState (p, c.data);
        expectAll (p, settingsA, c.name);

        const auto saved = xmlOf (saveState (p));
        ASSERT_NE (saved, nullptr) << c.name;
        EXPECT_EQ (saved->getTagName(), "PARAMETERS") << c.name;
    }

    // A null pointer with size 0, as a host with nothing stored might pass it.
    VarnelFilterOruAudioProcessor p;
    setAll (p, settingsA);
    p.setStateInformation (nullptr, 0);
    expectAll (p, settingsA, "null pointer");
}

TEST (HostState, RootTagIsComparedWithoutLetterCase)
{
    VarnelFilterOruAudioProcessor p;
    restoreState (p, blobFromText (parametersXml (settingsA, "parameters")));
    expectAll (p, settingsA, "lower-case root");

    // The restored tree keeps its tag as written; later saves carry it in that case.
    const auto saved = saveState (p);
    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "parameters");
    EXPECT_EQ (paramChildren (*xml).size(), 9u);

    // Later restores still compare without case: upper case and mixed case are both taken.
    restoreState (p, blobFromText (parametersXml (settingsB)));
    expectAll (p, settingsB, "upper-case root after a lower-case one");

    restoreState (p, blobFromText (parametersXml (settingsA, "Parameters")));
    expectAll (p, settingsA, "mixed-case root");

    // A fresh instance accepts the lower-case save.
    VarnelFilterOruAudioProcessor fresh;
    restoreState (fresh, saved);
    expectAll (fresh, settingsA, "lower-case save into a fresh instance");
}

TEST (HostState, MissingChildKeepsItsValueAndIsSavedAgain)
{
    VarnelFilterOruAudioProcessor p;
    setAll (p, settingsA);
    saveState (p); // a host save in between: the tree has caught up with every value

    restoreState (p, blobFromText (parametersXml (settingsB, "PARAMETERS", "drive")));

    for (const auto& v : settingsB)
    {
        const float expected = juce::String (v.id) == "drive" ? 7.25f : v.value;
        EXPECT_FLOAT_EQ (rawValue (p, v.id), expected) << v.id;
    }

    // The kept drive value belongs to the state from now on: the next save carries it, so a
    // project saved now reloads with drive where the user left it.
    const auto saved = saveState (p);
    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    const auto children = paramChildren (*xml);
    ASSERT_EQ (children.count ("drive"), 1u);
    EXPECT_FLOAT_EQ ((float) children.at ("drive").getDoubleValue(), 7.25f) << children.at ("drive");

    VarnelFilterOruAudioProcessor reloaded;
    restoreState (reloaded, saved);
    EXPECT_FLOAT_EQ (rawValue (reloaded, "drive"), 7.25f);
}

TEST (HostState, ValuesAreReadAsTheNumbersTheyWrite)
{
    // Values whose text JUCE's number reader mishandles. "nan" would pass every clamp into the
    // parameter: the parameter keeps its value, as for a missing child. An exponent beyond an
    // int is the number it writes (1e3 once it wrapped).
    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };
    const Case cases[] = {
        { "drive", "nan", 7.25f },
        { "cutoff", "NaN", 1234.5f },
        { "cutoff", "2e4294967299", 20000.0f },
        { "resonance", "1e-4294967299", 0.0f },
        { "makeupGain", "3e+000000000000000", 3.0f },
    };

    for (const auto& c : cases)
    {
        auto root = juce::parseXML (parametersXml (settingsB));
        ASSERT_NE (root, nullptr);
        root->getChildByAttribute ("id", c.id)->setAttribute ("value", c.text);

        VarnelFilterOruAudioProcessor p;
        setAll (p, settingsA);
        restoreState (p, blobFromXml (*root));

        for (const auto& v : settingsB)
            EXPECT_FLOAT_EQ (rawValue (p, v.id), juce::String (v.id) == c.id ? c.value : v.value) << c.text << ": " << v.id;

        // What is in effect is what the next save writes.
        VarnelFilterOruAudioProcessor reloaded;
        restoreState (reloaded, saveState (p));
        EXPECT_FLOAT_EQ (rawValue (reloaded, c.id), c.value) << c.text << ", saved and restored";
    }

    // Character references, as JUCE writes them and in hexadecimal, and the named entities are
    // read as ever.
    const char* text = "<PARAMETERS><PARAM id=\"cutoff\" value=\"&#50;&#x30;0\"/>"
                       "<PARAM id=\"&#x6d;&amp;ode\" value=\"2\"/><PARAM id=\"mode\" value=\"1\"/></PARAMETERS>";
    const auto blob = withRawText (text);

    VarnelFilterOruAudioProcessor p;
    restoreState (p, blob);
    EXPECT_FLOAT_EQ (rawValue (p, "cutoff"), 200.0f);
    EXPECT_FLOAT_EQ (rawValue (p, "mode"), 1.0f);
}

TEST (HostState, UnknownChildIsKeptAndWrittenBack)
{
    auto root = juce::parseXML (parametersXml (settingsB));
    ASSERT_NE (root, nullptr);
    auto* unknown = root->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "retiredKnob");
    unknown->setAttribute ("value", 3.5);

    VarnelFilterOruAudioProcessor p;
    setAll (p, settingsA);
    restoreState (p, blobFromXml (*root));
    expectAll (p, settingsB, "with an unknown child");

    const auto saved = xmlOf (saveState (p));
    ASSERT_NE (saved, nullptr);
    const auto children = paramChildren (*saved);
    EXPECT_EQ (children.size(), 10u);
    ASSERT_EQ (children.count ("retiredKnob"), 1u);
    EXPECT_EQ (children.at ("retiredKnob").getDoubleValue(), 3.5);
}

TEST (HostState, ChildWithoutValueSetsItsParameterToTheDefault)
{
    auto root = juce::parseXML (parametersXml (settingsB));
    ASSERT_NE (root, nullptr);
    auto* cutoff = root->getChildByAttribute ("id", "cutoff");
    ASSERT_NE (cutoff, nullptr);
    cutoff->removeAttribute ("value");

    VarnelFilterOruAudioProcessor p;
    setAll (p, settingsA);
    restoreState (p, blobFromXml (*root));

    for (const auto& v : settingsB)
    {
        const float expected = juce::String (v.id) == "cutoff" ? 20000.0f : v.value;
        EXPECT_FLOAT_EQ (rawValue (p, v.id), expected) << v.id;
    }

    const auto saved = xmlOf (saveState (p));
    ASSERT_NE (saved, nullptr);
    EXPECT_DOUBLE_EQ (paramChildren (*saved).at ("cutoff").getDoubleValue(), 20000.0);
}

TEST (HostState, ACommaDecimalLocaleChangesNoByteAndLosesNoValue)
{
    // A host (or another plug-in in it) that sets a comma-decimal global locale must not make
    // the project save 1512.8 as "1.512,8", which restores as 1.512.
    const ParamValue fractional[] = {
        { "cutoff", 1512.8f },
        { "resonance", 0.0530437f },
        { "drive", 7.372f },
        { "makeupGain", 10.08f },
        { "core", 1.0f },
        { "varnelColor", 1.0f },
        { "mode", 1.0f },
        { "slope", 0.0f },
        { "oversampling", 0.0f },
    };

    std::vector<juce::MemoryBlock> classic;
    for (const auto* values : { &settingsA, &settingsB })
    {
        VarnelFilterOruAudioProcessor p;
        setAll (p, *values);
        classic.push_back (saveState (p));
    }
    {
        VarnelFilterOruAudioProcessor p;
        setAll (p, fractional);
        classic.push_back (saveState (p));
        EXPECT_TRUE (xmlTextOf (classic.back()).contains ("value=\"1512.800048828125\"")) << xmlTextOf (classic.back());
    }

    const varnel::test::ScopedCommaLocale comma;
    ASSERT_EQ (juce::String (1512.8, 1), "1.512,8") << "the locale is in force";

    size_t i = 0;
    auto check = [&] (const auto& values, const char* name)
    {
        VarnelFilterOruAudioProcessor source;
        setAll (source, values);
        const auto saved = saveState (source);
        EXPECT_EQ (saved, classic[i++]) << name << ":\n" << xmlTextOf (saved);

        VarnelFilterOruAudioProcessor restored;
        restoreState (restored, saved);
        expectAll (restored, values, name);
        EXPECT_EQ (saveState (restored), saved) << name << ", saved again";
    };

    check (settingsA, "settings A");
    check (settingsB, "settings B");
    check (fractional, "fractional values");
}

TEST (HostState, AParameterSetToNaNIsSavedWithTheSettingThatPlays)
{
    // The engine keeps playing the last setting it had when a host sends NaN; the project must
    // bring that setting back, not the restoring instance's own value or the default.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    auto processOneBlock = [] (VarnelFilterOruAudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    };

    auto setNaN = [nan] (VarnelFilterOruAudioProcessor& p)
    {
        for (const auto* id : { "cutoff", "resonance", "drive", "makeupGain" })
            p.apvts.getParameter (id)->setValueNotifyingHost (nan);
    };

    struct Case
    {
        const char* name;
        bool processedBeforeNaN;
        const std::array<ParamValue, 9>& playing;
    };
    const Case cases[] = {
        { "after a block", true, settingsA },
        { "before any block: the defaults play", false, defaults },
    };

    for (const auto& c : cases)
    {
        VarnelFilterOruAudioProcessor p;
        p.prepareToPlay (48000.0, 64);
        setAll (p, settingsA);

        if (c.processedBeforeNaN)
            processOneBlock (p);

        setNaN (p);
        processOneBlock (p);

        const auto saved = saveState (p);
        for (const auto& [id, text] : paramChildren (*xmlOf (saved)))
            EXPECT_FALSE (std::isnan (text.getDoubleValue())) << c.name << ": " << id << " saved as " << text;

        VarnelFilterOruAudioProcessor restored;
        setAll (restored, settingsB);
        restoreState (restored, saved);

        for (const auto* id : { "cutoff", "resonance", "drive", "makeupGain" })
        {
            const auto* expected = std::find_if (c.playing.begin(), c.playing.end(), [id] (const ParamValue& v) { return juce::String (v.id) == id; });
            EXPECT_FLOAT_EQ (rawValue (restored, id), expected->value) << c.name << ": " << id;
        }

        // A restore that carries "nan" (as an older save could) keeps what plays, too.
        auto root = xmlOf (saved);
        ASSERT_NE (root, nullptr);
        root->getChildByAttribute ("id", "drive")->setAttribute ("value", "nan");
        restoreState (p, blobFromXml (*root));
        EXPECT_FLOAT_EQ (rawValue (p, "drive"), c.processedBeforeNaN ? 7.25f : 1.0f) << c.name;
    }
}

TEST (HostState, AfterARestoreANaNFromTheHostKeepsTheRestoredValues)
{
    // A host that restores a project and then sends NaN before the next block: what plays,
    // and what the next save holds, are the restored values, not those from before.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const char* const continuous[] = { "cutoff", "resonance", "drive", "makeupGain" };

    auto processOneBlock = [] (VarnelFilterOruAudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    };

    auto expected = [] (const char* id)
    {
        return std::find_if (settingsA.begin(), settingsA.end(), [id] (const ParamValue& v) { return juce::String (v.id) == id; })->value;
    };

    VarnelFilterOruAudioProcessor source;
    setAll (source, settingsA);
    const auto saved = saveState (source);

    struct Case
    {
        const char* name;
        bool processedBeforeTheRestore; // settings B played, or (without a block) the defaults
    };

    for (const auto& c : { Case { "settings B played before", true }, Case { "nothing played before", false } })
    {
        VarnelFilterOruAudioProcessor p;
        p.prepareToPlay (48000.0, 64);
        setAll (p, settingsB);

        if (c.processedBeforeTheRestore)
            processOneBlock (p);

        restoreState (p, saved);

        for (const auto* id : continuous)
            p.apvts.getParameter (id)->setValueNotifyingHost (nan);

        // Saved before any block has played the restored values...
        for (const auto& [id, text] : paramChildren (*xmlOf (saveState (p))))
            if (std::any_of (std::begin (continuous), std::end (continuous), [&id = id] (const char* c) { return id == c; }))
                EXPECT_FLOAT_EQ (text.getFloatValue(), expected (id.toRawUTF8())) << c.name << ": " << id;

        // ...played by the next block...
        processOneBlock (p);
        EXPECT_FLOAT_EQ (p.engine.cutoff, expected ("cutoff")) << c.name;
        EXPECT_FLOAT_EQ (p.engine.resonance, expected ("resonance")) << c.name;
        EXPECT_FLOAT_EQ (p.engine.drive, expected ("drive")) << c.name;
        EXPECT_FLOAT_EQ (p.engine.makeupDb, expected ("makeupGain")) << c.name;

        // ...and restored from the next save into another instance.
        VarnelFilterOruAudioProcessor again;
        restoreState (again, saveState (p));

        for (const auto* id : continuous)
            EXPECT_FLOAT_EQ (rawValue (again, id), expected (id)) << c.name << ": " << id;
    }
}
