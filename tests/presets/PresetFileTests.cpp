// The preset record and its two XML formats: reading elements, writing them, the text of a
// written preset file, banks, and files that must be skipped rather than parsed.

#include "Preset.h"
#include "PresetFiles.h"
#include "StoredText.h"

#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Parses with JUCE's reader and records a non-fatal failure that shows the text when nothing
    // comes back. The null pointer is still returned, so a caller must check it before
    // dereferencing.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        auto element = juce::parseXML (text);
        EXPECT_NE (element, nullptr) << text;
        return element;
    }

    // Compares the stored bits rather than the values. So -0.0f and 0.0f count as different, and
    // two NaNs with one bit pattern count as equal; operator== gives neither result.
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    // Checks all ten fields of the record, the four floats bit for bit through sameBits and the
    // rest with operator==. The trace labels every failing line with the case, such as the XML or
    // the file text.
    void expectSame (const Preset& actual, const Preset& expected, const std::string& context)
    {
        SCOPED_TRACE (context);
        EXPECT_EQ (actual.name, expected.name);
        EXPECT_TRUE (sameBits (actual.cutoff, expected.cutoff)) << actual.cutoff << " vs " << expected.cutoff;
        EXPECT_TRUE (sameBits (actual.resonance, expected.resonance)) << actual.resonance << " vs " << expected.resonance;
        EXPECT_TRUE (sameBits (actual.drive, expected.drive)) << actual.drive << " vs " << expected.drive;
        EXPECT_TRUE (sameBits (actual.makeupGain, expected.makeupGain)) << actual.makeupGain << " vs " << expected.makeupGain;
        EXPECT_EQ (actual.mode, expected.mode);
        EXPECT_EQ (actual.slope, expected.slope);
        EXPECT_EQ (actual.oversampling, expected.oversampling);
        EXPECT_EQ (actual.core, expected.core);
        EXPECT_EQ (actual.varnelColor, expected.varnelColor);
    }

    /** What a preset element without attributes reads as. */
    Preset readDefaults()
    {
        // Differs from a fresh record in two fields. The name becomes "User Preset" where a fresh
        // one is empty, and oversampling becomes 0 where a fresh one holds 1. So a read that
        // started from a fresh record would fail nearly every case of the table.
        Preset p;
        p.name = "User Preset";
        p.oversampling = 0;
        return p;
    }

    /** A scratch folder for files, deleted afterwards. */
    struct ScratchFolder
    {
        // The member initializer below runs before this body, so the directory is made at the path
        // createTempFile chose. The destructor removes it with everything written inside.
        ScratchFolder() { folder.createDirectory(); }
        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File write (const juce::String& name, const juce::String& text) const
        {
            auto f = file (name);
            // No UTF-16, no byte-order mark, and null line endings leave the text's own line
            // breaks alone. So "\n" stays one byte and the file holds exactly the given
            // characters.
            f.replaceWithText (text, false, false, nullptr);
            return f;
        }

        juce::File writeBytes (const juce::String& name, const void* data, size_t size) const
        {
            auto f = file (name);
            // Takes a byte count rather than a string, so embedded zero bytes, such as those of
            // UTF-16 text or random data, reach the file whole.
            f.replaceWithData (data, size);
            return f;
        }

        juce::File folder { juce::File::createTempFile ("presets") };
    };

    // Writes every opening tag before any closing one, so the depth equals the count: nested (2)
    // gives "<a><a></a></a>". A different opening keeps the closing tags as "</a>", so it must
    // open an element named "a" for the text to be well formed.
    juce::String nested (int depth, const std::string& opening = "<a>")
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += opening;
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    }
} // namespace

// These are the values of a record built with no arguments. They differ from readDefaults in the
// name and in oversampling.
TEST (PresetRecord, FreshRecordHoldsTheInitValues)
{
    const Preset p;
    EXPECT_TRUE (p.name.isEmpty());
    EXPECT_EQ (p.cutoff, 20000.0f);
    EXPECT_EQ (p.resonance, 0.0f);
    EXPECT_EQ (p.drive, 1.0f);
    EXPECT_EQ (p.makeupGain, 0.0f);
    EXPECT_EQ (p.mode, 0);
    EXPECT_EQ (p.slope, 2);
    EXPECT_EQ (p.oversampling, 1);
    EXPECT_EQ (p.core, 0);
    EXPECT_EQ (p.varnelColor, 0);
}

TEST (PresetXml, ElementsReadAsTheirAttributesSayWithDefaultsForTheRest)
{
    struct Case
    {
        const char* xml;
        Preset expected;
    };

    // Builds an expected record from the reading defaults with one change applied, so each case
    // lists only the fields its XML sets.
    auto with = [] (auto change)
    {
        auto p = readDefaults();
        change (p);
        return p;
    };

    // Three spellings of the tag show that the element name is matched without regard to letter
    // case. The rest show how text becomes numbers. "abc" reads as 0. "1.9" reads as the integer 1
    // because the digits stop at the dot. "99999" is kept as it stands.
    const Case cases[] = {
        { "<VarnelFilterOruPreset/>", readDefaults() },
        { "<varnelfilterorupreset cutoff='100'/>", with ([] (Preset& p) { p.cutoff = 100.0f; }) },
        { "<VARNELFILTERORUPRESET mode='2'/>", with ([] (Preset& p) { p.mode = 2; }) },
        // Attribute names keep their letter case.
        { "<VarnelFilterOruPreset Cutoff='100'/>", readDefaults() },
        { "<VarnelFilterOruPreset cutoff='abc'/>", with ([] (Preset& p) { p.cutoff = 0.0f; }) },
        { "<VarnelFilterOruPreset slope='1.9'/>", with ([] (Preset& p) { p.slope = 1; }) },
        { "<VarnelFilterOruPreset cutoff='99999'/>", with ([] (Preset& p) { p.cutoff = 99999.0f; }) },
        { "<VarnelFilterOruPreset name=''/>", with ([] (Preset& p) { p.name = ""; }) },
        { "<VarnelFilterOruPreset name='Caf&#233; &amp; &quot;Q&quot;'/>", with ([] (Preset& p) { p.name = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 & \"Q\"")); }) },
        { "<VarnelFilterOruPreset oversampling='1' core='1' varnelColor='1' makeupGain='12' drive='10' resonance='0.75'/>",
          with ([] (Preset& p)
                {
                    p.oversampling = 1;
                    p.core = 1;
                    p.varnelColor = 1;
                    p.makeupGain = 12.0f;
                    p.drive = 10.0f;
                    p.resonance = 0.75f;
                }) },
        // Integers: leading white space and a minus sign, then digits; the rest is ignored.
        { "<VarnelFilterOruPreset mode=' 7x' slope='-1' core='+1'/>",
          with ([] (Preset& p)
                {
                    // " 7x" gives 7: the space is skipped and the "x" ignored. "-1" gives -1, and
                    // "+1" gives 0 because a plus sign is not an accepted leading character.
                    p.mode = 7;
                    p.slope = -1;
                    p.core = 0;
                }) },
        // Out of the 32-bit range: the digits wrap, as JUCE's reading does, and the most
        // negative value is read without overflow.
        { "<VarnelFilterOruPreset mode='-2147483648' slope='4294967297'/>",
          with ([] (Preset& p)
                {
                    // -2147483648 is the most negative int. 4294967297 is 2^32 + 1, so wrapping to
                    // 32 bits leaves 1.
                    p.mode = INT_MIN;
                    p.slope = 1;
                }) },
        // Exponents of any length, read as the numbers they write.
        { "<VarnelFilterOruPreset cutoff='1e99999999999' resonance='-2E-4294967297' drive='1.5e0000000000001'/>",
          with ([] (Preset& p)
                {
                    // An exponent far beyond the float range gives infinity. A huge negative one
                    // rounds the value to zero but keeps the minus sign, which sameBits tells
                    // apart from +0.0f. "1.5e0000000000001" has exponent 1 despite its length, so
                    // drive becomes 15.
                    p.cutoff = std::numeric_limits<float>::infinity();
                    p.resonance = -0.0f;
                    p.drive = 15.0f;
                }) },
        // Narrowed to the nearest float.
        { "<VarnelFilterOruPreset drive='1.8'/>", with ([] (Preset& p) { p.drive = 1.8f; }) },
    };

    for (const auto& c : cases)
    {
        const auto element = parse (c.xml);
        ASSERT_NE (element, nullptr);

        // The output starts with a name and a cutoff that no case expects. A read that skipped a
        // field whose attribute is missing would then fail the comparison with the reading
        // defaults.
        Preset p;
        p.name = "untouched";
        p.cutoff = -1.0f;
        EXPECT_TRUE (presetFromXml (*element, p)) << c.xml;
        expectSame (p, c.expected, c.xml);
    }
}

// The text "nan" gives a NaN cutoff. It is checked with isnan because no particular bit pattern is
// expected.
TEST (PresetXml, NotANumberTextReadsAsNaN)
{
    const auto element = parse ("<VarnelFilterOruPreset cutoff='nan'/>");
    Preset p;
    ASSERT_TRUE (presetFromXml (*element, p));
    EXPECT_TRUE (std::isnan (p.cutoff));
}

TEST (PresetXml, OtherElementsLeaveTheOutputAsItWas)
{
    // The output holds values that none of these reads could produce, so a refused call that still
    // wrote a field would show in expectSame.
    Preset p;
    p.name = "kept";
    p.cutoff = 123.0f;
    const Preset before = p;

    // Only the exact preset tag is read. A bank, an unrelated element and
    // "VarnelFilterOruPresets", which differs by one trailing letter, all make presetFromXml
    // return false.
    for (const char* xml : { "<VarnelFilterOruBank name='B'/>", "<Other cutoff='5'/>", "<VarnelFilterOruPresets/>" })
    {
        EXPECT_FALSE (presetFromXml (*parse (xml), p)) << xml;
        expectSame (p, before, xml);
    }

    juce::Array<Preset> list;
    list.add (before);

    // The bank reader in turn refuses a preset element and an element named "Bank". On refusal,
    // the one record already in the list stays rather than being cleared.
    for (const char* xml : { "<VarnelFilterOruPreset/>", "<Bank/>" })
    {
        EXPECT_FALSE (presetsFromBankXml (*parse (xml), list)) << xml;
        ASSERT_EQ (list.size(), 1);
        expectSame (list[0], before, xml);
    }
}

TEST (PresetXml, WrittenElementHoldsTenAttributesInFileOrderAndNoChildren)
{
    Preset p;
    p.name = "N";
    const auto element = presetToXml (p);

    // presetToXml returns a new element that the caller owns, with its attributes in the fixed
    // order below and nothing nested inside.
    EXPECT_EQ (element->getTagName(), "VarnelFilterOruPreset");
    EXPECT_EQ (element->getNumChildElements(), 0);

    const char* const expectedNames[] = { "name", "cutoff", "resonance", "drive", "makeupGain", "mode", "slope", "oversampling", "core", "varnelColor" };
    ASSERT_EQ (element->getNumAttributes(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (element->getAttributeName (i), expectedNames[i]) << i;

    // Floats as JUCE's text for the double, ints as plain decimals.
    EXPECT_EQ (element->getStringAttribute ("cutoff"), "20000.0");
    EXPECT_EQ (element->getStringAttribute ("resonance"), "0.0");
    EXPECT_EQ (element->getStringAttribute ("drive"), "1.0");
    EXPECT_EQ (element->getStringAttribute ("slope"), "2");
    EXPECT_EQ (element->getStringAttribute ("oversampling"), "1");

    // A fresh record has an empty name, but the attribute is still written, so every record yields
    // the same ten attributes.
    Preset empty;
    EXPECT_TRUE (presetToXml (empty)->hasAttribute ("name")) << "an empty name is written as an empty attribute";
}

TEST (PresetXml, RecordsSurviveAFileRoundTripBitForBit)
{
    const ScratchFolder scratch;

    // The values cover zero of both signs, the smallest normal and subnormal floats, the largest
    // float and values with no short decimal form. Each must read back with the same bits, so the
    // written text has to carry enough digits.
    const float floats[] = { 0.28f, 1.8f, 1200.0f, 20000.0f, 0.0f, -0.0f, 1.0e-7f, 3.0e-6f, 0.1f, 1.0e7f, 123456.79f, FLT_MIN, FLT_MAX, FLT_TRUE_MIN, -3.4e-3f, 0.7199999f };
    // Names with markup characters, both quote signs, tab and CR LF, multi-byte UTF-8, an empty
    // name and leading and trailing spaces. The writer must escape or keep each so that it reads
    // back unchanged.
    const char* const names[] = { "Warm LPF", "", "Caf\xc3\xa9 & \"quoted\" <tag> 'apos'", "tab\tand\r\nnew line", "back`tick ^caret", "\xf0\x9f\x8e\x9b emoji", "  spaces  " };

    // Sixteen floats times seven names give 112 files. index makes each file name unique and
    // drives the int fields through negative, large and extreme values such as INT_MIN plus index.
    int index = 0;

    for (const float f : floats)
    {
        for (const char* name : names)
        {
            Preset p;
            p.name = juce::String (juce::CharPointer_UTF8 (name));
            p.cutoff = f;
            p.resonance = -f;
            p.drive = f * 0.5f;
            p.makeupGain = f / 3.0f;
            p.mode = index % 3;
            p.slope = -index;
            p.oversampling = index * 1000;
            p.core = INT_MIN + index;
            p.varnelColor = INT_MAX - index;

            const auto file = scratch.file ("p" + juce::String (index++) + ".vrop");
            ASSERT_TRUE (PresetFiles::writePresetFile (p, file));

            Preset back;
            // On failure the message shows the file's text, the first thing to look at when a
            // value comes back changed.
            ASSERT_TRUE (PresetFiles::readPresetFile (file, back)) << file.loadFileAsString();
            expectSame (back, p, file.loadFileAsString().toStdString());
        }
    }
}

TEST (PresetFileText, WarmLpfIsWrittenByteForByte)
{
    const ScratchFolder scratch;

    Preset p;
    p.name = "Warm LPF";
    p.cutoff = 1200.0f;
    p.resonance = 0.28f;
    p.drive = 1.8f;
    p.makeupGain = 3.0f;
    p.mode = 0;
    p.slope = 2;
    p.oversampling = 1;

    const auto file = scratch.file ("Warm LPF.vrop");
    ASSERT_TRUE (PresetFiles::writePresetFile (p, file));

    // Each line ends in CR LF, and an empty line follows the declaration. Long lines wrap with 23
    // spaces, the length of "<VarnelFilterOruPreset ", so continued attributes line up under the
    // first. 0.28f and 1.8f appear as their double values to sixteen significant digits.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "\r\n"
                                 "<VarnelFilterOruPreset name=\"Warm LPF\" cutoff=\"1200.0\" resonance=\"0.2800000011920929\"\r\n"
                                 "                       drive=\"1.799999952316284\" makeupGain=\"3.0\" mode=\"0\" slope=\"2\"\r\n"
                                 "                       oversampling=\"1\" core=\"0\" varnelColor=\"0\"/>\r\n";

    juce::MemoryBlock bytes;
    // Compares the raw bytes rather than text loaded through JUCE, so line endings and every
    // character count.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString().toStdString(), expected);
}

TEST (PresetFileText, ACommaDecimalLocaleChangesNoByte)
{
    // JUCE's own writer would give cutoff="1.200,0" and resonance="0,2800000011920929" here,
    // which read back as 1.2 and 0.
    const ScratchFolder scratch;

    std::vector<Preset> presets (3);
    presets[0].name = "Warm LPF";
    presets[0].cutoff = 1200.0f;
    presets[0].resonance = 0.28f;
    presets[0].drive = 1.8f;
    presets[0].makeupGain = 3.0f;
    presets[1].name = "Bass 1.5";
    presets[1].cutoff = 1234.5f;
    presets[1].makeupGain = 87.5f;
    presets[1].mode = -1234567;
    presets[2].cutoff = 1.5e7f;
    presets[2].resonance = 3.0e-6f;
    presets[2].drive = -0.001f;
    presets[2].makeupGain = std::numeric_limits<float>::infinity();

    // The bytes each later write must match are recorded under the default locale, before the
    // comma locale takes effect.
    std::vector<juce::MemoryBlock> classic;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto file = scratch.file ("classic" + juce::String ((int) i) + ".vrop");
        ASSERT_TRUE (PresetFiles::writePresetFile (presets[i], file));
        classic.emplace_back();
        ASSERT_TRUE (file.loadFileAsData (classic.back()));
    }

    // Checks the reference bytes themselves, so a wrong classic write is not taken as the standard
    // for the rest.
    EXPECT_TRUE (classic[0].toString().contains ("cutoff=\"1200.0\" resonance=\"0.2800000011920929\"")) << classic[0].toString();

    // The comma locale lasts to the end of the test. The assertion below shows that JUCE's own
    // double text now uses a dot for thousands and a comma for the decimal point.
    const varnel::test::ScopedCommaLocale comma;
    ASSERT_EQ (juce::String (1200.0, 1), "1.200,0") << "the locale is in force";

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto file = scratch.file ("comma" + juce::String ((int) i) + ".vrop");
        ASSERT_TRUE (PresetFiles::writePresetFile (presets[i], file));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // Every byte must equal the classic write, including the name with a dot and the infinite
        // makeupGain.
        EXPECT_EQ (bytes, classic[i]) << bytes.toString();

        Preset back;
        ASSERT_TRUE (PresetFiles::readPresetFile (file, back));
        expectSame (back, presets[i], bytes.toString().toStdString());
    }
}

TEST (PresetFileText, NamesAreEscapedAsCharacterReferencesInPlainAscii)
{
    const ScratchFolder scratch;

    Preset p;
    // The name holds a multi-byte character, markup characters, a backtick, a caret, CR LF and the
    // rest of ASCII punctuation, so every escaping rule applies at least once.
    p.name = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 & \"Q\" <x> `^\r\n!#$%'()*+,-./:;=?@[\\]_{|}~"));
    const auto file = scratch.file ("escaped.vrop");
    ASSERT_TRUE (PresetFiles::writePresetFile (p, file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // Every byte of the file must be below 0x80, so any character outside ASCII has to appear as a
    // numeric character reference.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        ASSERT_LT ((unsigned char) bytes[i], 0x80) << "byte " << i;

    EXPECT_NE (bytes.getSize(), 0u);
    // The multi-byte character becomes a decimal reference. &, the double quote, < and > become
    // named entities. Backtick, caret, CR and LF become numeric references. The apostrophe and
    // other punctuation stay as they are, since the value sits in double quotes.
    EXPECT_TRUE (bytes.toString().contains ("name=\"Caf&#233; &amp; &quot;Q&quot; &lt;x&gt; &#96;&#94;&#13;&#10;!#$%'()*+,-./:;=?@[\\]_{|}~\""))
        << bytes.toString();
}

TEST (PresetBank, ReadsTheDirectPresetChildrenInOrder)
{
    // The bank holds a comment, loose text, a CDATA section and elements at several depths. Only
    // direct children with the preset tag are read, so "nested", "grandchild" and the preset text
    // inside CDATA are all left out.
    const auto bank = parse ("<VarnelFilterOruBank name='B'>"
                             "  <!-- a comment -->"
                             "  some text"
                             "  <VarnelFilterOruPreset name='one' cutoff='100'/>"
                             "  <Other name='skipped'><VarnelFilterOruPreset name='nested'/></Other>"
                             "  <VarnelFilterOruPreset name='two' mode='1'><VarnelFilterOruPreset name='grandchild'/></VarnelFilterOruPreset>"
                             "  <![CDATA[<VarnelFilterOruPreset name='cdata'/>]]>"
                             "</VarnelFilterOruBank>");

    juce::Array<Preset> list;
    // The list starts with one entry. A result of two therefore shows that the bank read clears
    // the list before adding its children.
    list.add (Preset());
    ASSERT_TRUE (presetsFromBankXml (*bank, list));
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].name, "one");
    EXPECT_EQ (list[0].cutoff, 100.0f);
    // A fresh record would hold 1 here. 0 shows that each entry starts from the reading defaults,
    // as presetFromXml does.
    EXPECT_EQ (list[0].oversampling, 0) << "each entry starts from the reading defaults";
    EXPECT_EQ (list[1].name, "two");
    EXPECT_EQ (list[1].mode, 1);
}

TEST (PresetBank, AnEmptyBankIsValidAndEmptiesTheList)
{
    juce::Array<Preset> list;
    list.add (Preset());
    list.add (Preset());

    // A bank with no children, or with only text, is accepted and leaves an empty list. The second
    // spelling shows that the bank tag is also matched without regard to letter case.
    for (const char* xml : { "<VarnelFilterOruBank/>", "<varnelfilteroruBANK name='x'>text only</varnelfilteroruBANK>" })
    {
        ASSERT_TRUE (presetsFromBankXml (*parse (xml), list)) << xml;
        EXPECT_TRUE (list.isEmpty()) << xml;
    }
}

TEST (PresetFiles, ReadsWellFormedFilesOfEveryLayout)
{
    const ScratchFolder scratch;

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* expectedName;
    };

    // Accepted layouts include leading declarations, comments and processing instructions, white
    // space around "=", text after the root, a UTF-8 byte-order mark, UTF-16 with its mark, and
    // hex, decimal and upper-case named references. parseFile does not check the root's tag, so
    // "X" parses too.
    const Case cases[] = {
        { "bare element", "<VarnelFilterOruPreset name='a'/>", "a" },
        { "declaration, comments, processing instructions", "<?xml version='1.0'?>\n<!-- c --><?pi x?>\n<VarnelFilterOruPreset\n\tname = \"b\" />trailing", "b" },
        { "UTF-8 byte-order mark", "\xef\xbb\xbf<VarnelFilterOruPreset name='c'/>", "c" },
        { "UTF-16 little-endian", std::string ("\xff\xfe<\0X\0 \0n\0a\0m\0e\0=\0'\0d\0'\0/\0>\0", 28), "d" },
        { "references", "<VarnelFilterOruPreset name='&#x41;&#66;&AMP;&lt;'/>", "AB&<" },
        { "non-ASCII text", "<VarnelFilterOruPreset name='\xc3\xa9t\xc3\xa9'/>", "\xc3\xa9t\xc3\xa9" },
    };

    for (const auto& c : cases)
    {
        // The UTF-16 case is a std::string built with an explicit length of 28: two bytes for the
        // mark plus two for each of the 13 characters of "<X name='d'/>". Passing size() carries
        // its zero bytes into the file.
        const auto file = scratch.writeBytes ("x.vrop", c.bytes.data(), c.bytes.size());
        const auto element = PresetFiles::parseFile (file);
        // Every layout must give an element whose name attribute equals the expected text. For
        // example, "&#x41;&#66;&AMP;&lt;" reads as "AB&<".
        ASSERT_NE (element, nullptr) << c.what;
        EXPECT_EQ (element->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 (c.expectedName))) << c.what;
    }
}

TEST (PresetFiles, HostileFilesAreSkippedQuickly)
{
    const ScratchFolder scratch;

    // A fixed seed makes the 200000 random bytes the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng (7);
    std::string binary (200000, '\0');
    for (auto& b : binary)
        b = (char) (rng() & 0xff);

    struct Case
    {
        const char* what;
        juce::String text;
    };

    // The parser recurses once per nesting level; these are far deeper than any stack.
    const Case cases[] = {
        { "deep nesting", nested (200000) },
        { "deep nesting with attributes", nested (200000, "<a x='1'>") },
        // Inside an element, a tag the parser gives up on (a quote where it expects "=", a
        // value without quotes) leaves it reading the rest of that tag as content: the
        // nesting there counts although it looks like part of an attribute.
        { "nesting behind a stray quote", "<VarnelFilterOruBank><x c\"" + nested (200000) + "\"/></VarnelFilterOruBank>" },
        { "nesting behind an unquoted value", "<VarnelFilterOruBank><x c=y " + nested (200000) + "/></VarnelFilterOruBank>" },
        { "nesting behind a bad reference", "<VarnelFilterOruBank><x c='&#1'" + nested (200000) + "'/></VarnelFilterOruBank>" },
        { "self-referencing entity", "<!DOCTYPE b [<!ENTITY a \"&a;\">]><VarnelFilterOruBank name='&a;'/>" },
        { "external entity from a device", "<!DOCTYPE b SYSTEM \"/dev/zero\"><VarnelFilterOruBank name='&x;'/>" },
        { "doubling entities", "<!DOCTYPE b [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><VarnelFilterOruBank name='&c;&c;&c;&c;'/>" },
        // The parser steps back over white space before an instruction inside an element
        // and never ends.
        { "instruction inside the element", "<VarnelFilterOruBank> <?pi x?>text</VarnelFilterOruBank>" },
        { "unterminated comment", "<VarnelFilterOruBank><!-- " + nested (1000) },
        { "text before the element", "hello <VarnelFilterOruPreset/>" },
        { "not XML", "just some words" },
        { "empty", "" },
    };

    // One time bound covers every case and the binary file together. It is only checked after all
    // calls return, so it catches slow paths, while an endless loop shows as a hung test.
    const auto start = std::chrono::steady_clock::now();

    for (const auto& c : cases)
    {
        const auto file = scratch.write ("hostile.vrob", c.text);
        // Each text must be refused both from a file and from memory. Text before the root is
        // refused here, while text after the root is accepted in the layouts test.
        EXPECT_EQ (PresetFiles::parseFile (file), nullptr) << c.what;
        EXPECT_EQ (PresetFiles::parseText (c.text), nullptr) << c.what;
    }

    const auto file = scratch.writeBytes ("binary.vrob", binary.data(), binary.size());
    EXPECT_EQ (PresetFiles::parseFile (file), nullptr);

    // Not a speed target: a hang guard, generous on any machine.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (30));
}

TEST (PresetFiles, NestingUpToTheLimitIsRead)
{
    // maxElementDepth is the deepest nesting accepted: nested (limit) parses, and one more level
    // gives null.
    const int limit = PresetFiles::maxElementDepth;
    EXPECT_NE (PresetFiles::parseText (nested (limit)), nullptr);
    EXPECT_EQ (PresetFiles::parseText (nested (limit + 1)), nullptr);

    // Siblings do not add up: only the depth counts.
    std::string wide ("<VarnelFilterOruBank>");
    // 20000 preset elements side by side reach a depth of only two. So the limit counts open
    // elements along one path, not elements in total.
    for (int i = 0; i < 20000; ++i)
        wide += "<VarnelFilterOruPreset/>";
    wide += "</VarnelFilterOruBank>";
    EXPECT_NE (PresetFiles::parseText (wide), nullptr);
}

TEST (PresetFiles, OnlyRegularFilesWithinTheSizeLimitAreRead)
{
    const ScratchFolder scratch;
    const juce::String valid ("<VarnelFilterOruPreset name='ok'/>");

    // A bank of ten thousand presets in the written layout fits.
    std::string bank ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VarnelFilterOruBank name=\"Big\">\r\n");
    Preset p;
    p.name = "A preset with a fairly long name";
    p.resonance = 0.28f;
    p.drive = 1.8f;
    // Each copy is the writer's own text for a preset, without the XML declaration, so the bank is
    // built from real written presets. Ten thousand of them must still stay under maxFileBytes.
    const auto presetText = presetToXml (p)->toString (juce::XmlElement::TextFormat().withoutHeader()).toStdString();
    for (int i = 0; i < 10000; ++i)
        bank += "  " + presetText;
    bank += "</VarnelFilterOruBank>\r\n";

    const auto bankFile = scratch.write ("big.vrob", bank);
    // If this fails, maxFileBytes is smaller than a ten-thousand-preset bank, and the parse below
    // would be refused for size.
    ASSERT_LT (bankFile.getSize(), PresetFiles::maxFileBytes);
    const auto bankElement = PresetFiles::parseFile (bankFile);
    ASSERT_NE (bankElement, nullptr);
    juce::Array<Preset> list;
    ASSERT_TRUE (presetsFromBankXml (*bankElement, list));
    EXPECT_EQ (list.size(), 10000);

    // One byte over the limit, although well formed.
    auto tooLarge = valid + juce::String::repeatedString (" ", (int) PresetFiles::maxFileBytes + 1 - valid.length());
    const auto large = scratch.write ("large.vrop", tooLarge);
    ASSERT_EQ (large.getSize(), PresetFiles::maxFileBytes + 1);
    EXPECT_EQ (PresetFiles::parseFile (large), nullptr);

    // Dropping one space leaves exactly maxFileBytes bytes, which is accepted, so the limit is
    // inclusive.
    const auto atLimit = scratch.write ("limit.vrop", tooLarge.dropLastCharacters (1));
    EXPECT_NE (PresetFiles::parseFile (atLimit), nullptr);

    // A sparse file of 8 GiB is refused by its size, without reading.
    const auto sparse = scratch.file ("sparse.vrop");
    ASSERT_TRUE (sparse.create());
    // The cast to off_t comes before the shift, because 8 << 30 in a 32-bit int would overflow.
    // The result, 8589934592 bytes, is a file that reports a size far over the limit without that
    // data being written.
    ASSERT_EQ (truncate (sparse.getFullPathName().toRawUTF8(), (off_t) 8 << 30), 0);
    EXPECT_EQ (PresetFiles::parseFile (sparse), nullptr);

    // A pipe would block a reader forever; a device never ends.
    const auto fifo = scratch.file ("fifo.vrop");
    // The FIFO has no writer, and opening it for reading would wait for one. So parseFile has to
    // refuse it by its type, and the call returning at all is part of the check.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (PresetFiles::parseFile (fifo), nullptr);

    const auto device = scratch.file ("zero.vrop");
    // The link carries a preset extension but resolves to a device. It must be refused even though
    // its name looks like a preset file.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));
    EXPECT_EQ (PresetFiles::parseFile (device), nullptr);

    // A link to a valid file is followed.
    const auto target = scratch.write ("target.vrop", valid);
    const auto link = scratch.file ("link.vrop");
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    // A link to a regular file is read, so the refusals above depend on what a link points at, not
    // on its being a link.
    EXPECT_NE (PresetFiles::parseFile (link), nullptr);

    EXPECT_EQ (PresetFiles::parseFile (scratch.folder), nullptr) << "a folder";
    EXPECT_EQ (PresetFiles::parseFile (scratch.file ("missing.vrop")), nullptr);
}

//==============================================================================
namespace
{
    /** A string holding exactly these bytes, as JUCE keeps text it took for UTF-8: file text
        whose overlong forms passed its check, or a name from its folder listing. */
    juce::String holdingBytes (const std::string& bytes)
    {
        // Built from a start pointer and an end pointer, so the length comes from the range. An
        // overlong zero inside the bytes does not end the string as it would a null-terminated
        // one.
        return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    }

    // These are the three UTF-8 bytes of U+FFFD, the character that each overlong form becomes.
    const std::string replacement = "\xEF\xBF\xBD";
} // namespace

TEST (PresetFiles, OverlongFormsBecomeReplacementCharactersAndEveryOtherCharacterIsKept)
{
    struct Case
    {
        std::string in, out;
    };

    // JUCE decodes an overlong form to the character it spells, whose shortest form is one to
    // three bytes shorter; none of those bytes may go missing from the end.
    const Case cases[] = {
        { "A\xC1\xBF" "BCD", "A" + replacement + "BCD" },
        { "Pad \xE0\x80\xAF\xE0\x80\xAF Lead", "Pad " + replacement + replacement + " Lead" },
        { "x\xF0\x80\x80\xAFy\xF0\x8F\xBF\xBFz", "x" + replacement + "y" + replacement + "z" },
        { "a\xC0\x80" "b", "a" + replacement + "b" }, // an overlong zero ends no text
        { "\xE0\x9F\xBF\xC0\xAF\xE0\x80\x80 end", replacement + replacement + replacement + " end" },
        { "Caf\xC3\xA9 \xE9\x9F\xB3", "Caf\xC3\xA9 \xE9\x9F\xB3" },
    };

    for (const auto& c : cases)
    {
        // wellFormedText turns each overlong form, whether two, three or four bytes long, into one
        // U+FFFD and keeps every byte after it. For example, "Pad " followed by two three-byte
        // forms and " Lead" comes back as "Pad ", two U+FFFD and " Lead".
        const auto repaired = StoredText::wellFormedText (holdingBytes (c.in));
        // Compares raw UTF-8 bytes, so a lost or extra byte at the end shows even where both
        // strings would print alike.
        EXPECT_EQ (std::string (repaired.toRawUTF8()), c.out) << c.in;
    }
}

TEST (PresetFiles, FilesHoldingOverlongFormsInANameAreReadWhole)
{
    const ScratchFolder scratch;
    // The name has two three-byte overlong forms in the middle, and the repaired name has one
    // U+FFFD for each.
    const std::string oddName = "Pad \xE0\x80\xAF\xE0\x80\xAF Lead";
    const auto repairedName = juce::String::fromUTF8 (("Pad " + replacement + replacement + " Lead").data(), -1);

    // As written by the plug-in but for the name, which is raw bytes: the repair used to cut
    // the "/>" off the end.
    Preset pad;
    pad.name = "NAME";
    pad.cutoff = 880.0f;
    pad.slope = 1;
    // Writes the full text with its declaration, then puts the raw bytes in place of the four
    // letters "NAME". The rest of the file, including the closing "/>", stays exactly as the
    // writer produced it.
    auto text = presetToXml (pad)->toString().toStdString();
    text.replace (text.find ("NAME"), 4, oddName);

    // Uses writeBytes rather than write, so the overlong bytes reach the file as given instead of
    // passing through a JUCE string.
    const auto file = scratch.writeBytes ("pad.vrop", text.data(), text.size());
    Preset read;
    ASSERT_TRUE (PresetFiles::readPresetFile (file, read));
    // Only the name should change on reading. Every other field must match the written record bit
    // for bit.
    pad.name = repairedName;
    expectSame (read, pad, "preset file");

    // A bank of 51 presets, one of them with the name: every one is read.
    std::string bank ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VarnelFilterOruBank name=\"Many\">\r\n");
    for (int i = 0; i < 51; ++i)
        bank += "  <VarnelFilterOruPreset name=\"" + (i == 25 ? oddName : "P" + std::to_string (i)) + "\" cutoff=\"" + std::to_string (100 + i) + "\"/>\r\n";
    bank += "</VarnelFilterOruBank>\r\n";

    const auto bankElement = PresetFiles::parseFile (scratch.writeBytes ("many.vrob", bank.data(), bank.size()));
    ASSERT_NE (bankElement, nullptr);
    juce::Array<Preset> list;
    ASSERT_TRUE (presetsFromBankXml (*bankElement, list));
    ASSERT_EQ (list.size(), 51);
    EXPECT_EQ (list[25].name, repairedName);
    EXPECT_EQ (list[50].name, "P50");
    EXPECT_EQ (list[50].cutoff, 150.0f);
}
