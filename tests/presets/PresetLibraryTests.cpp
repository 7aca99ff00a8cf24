// The factory presets and the user preset folder: where it lies, what a scan reads from it,
// and the names presets are saved under.

#include "PresetFiles.h"
#include "PresetLibrary.h"
#include "ChildProcesses.h"
#include "CommaLocale.h"
#include "TempHome.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using varnel::test::TempHome;

namespace
{
    // Puts the name between double quotes exactly as given, with no escaping, so callers pass
    // names free of quotes and markup. extra follows a space, just before "/>".
    juce::String presetText (const juce::String& name, const juce::String& extra = {})
    {
        return "<VarnelFilterOruPreset name=\"" + name + "\" " + extra + "/>";
    }

    juce::String bankText (const juce::String& nameAttribute, std::initializer_list<const char*> presetNames)
    {
        // nameAttribute is pasted right after the tag, so it carries its own leading space, as in
        // " name='Alpha'". An empty string gives a bank with no name attribute, which the scan
        // treats differently from name=''.
        juce::String s ("<VarnelFilterOruBank" + nameAttribute + ">");
        for (const char* n : presetNames)
            s << presetText (n);
        return s + "</VarnelFilterOruBank>";
    }

    juce::String repeated (const char* utf8, int times)
    {
        // Decodes the UTF-8 once and repeats the characters. repeated ("\xc3\xa9", 128) gives 128
        // characters and 256 bytes.
        return juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 (utf8)), times);
    }

    std::vector<juce::String> names (const juce::Array<Preset>& presets)
    {
        // Keeps only the names, in list order, so a scan's result can be compared with a single
        // vector.
        std::vector<juce::String> result;
        for (const auto& p : presets)
            result.push_back (p.name);
        return result;
    }

    // Each test gets its own home from TempHome. home is declared before folder, so it exists when
    // presetFolder is called. SetUp then creates the folder, which a scan never does.
    struct UserFolder : ::testing::Test
    {
        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

        juce::File write (const juce::String& fileName, const juce::String& text) const
        {
            auto f = folder.getChildFile (fileName);
            // Null line endings write the text unchanged. EXPECT rather than ASSERT lets the test
            // go on and show what the scan did.
            EXPECT_TRUE (f.replaceWithText (text, false, false, nullptr));
            return f;
        }

        /** The files of one pattern in the order the system lists them, which a scan keeps. */
        juce::Array<juce::File> listed (const char* wildcard) const
        {
            // Lists files only, without recursion. Expected orders are built from this listing, so
            // they hold for whatever order the file system returns.
            return folder.findChildFiles (juce::File::findFiles, false, wildcard);
        }

        void scan()
        {
            // scanFolder replaces the contents of presets and may change bankName, so a test that
            // scans more than once resets bankName first.
            PresetLibrary::scanFolder (folder, presets, bankName);
        }

        TempHome home;
        juce::File folder = home.presetFolder();
        juce::Array<Preset> presets;
        juce::String bankName { "User" };
    };
} // namespace

TEST (PresetLibrary, UserFolderLiesInTheApplicationDataFolder)
{
    const TempHome home;
    // userPresetFolder resolves from the home that TempHome sets up, so the expected path is built
    // from that same home.
    const auto folder = PresetLibrary::userPresetFolder();

    // The path runs from the home's .config through three named folders to Presets. Every segment
    // is compared, so any change in spelling fails here.
    EXPECT_EQ (folder, home.home().getChildFile (".config").getChildFile ("Brenvik").getChildFile ("Varnel Series").getChildFile ("Varnel Filter Oru").getChildFile ("Presets"));
    // Asking for the folder only computes a path. Neither the preset folder nor .config may appear
    // as a side effect.
    EXPECT_FALSE (folder.exists()) << "asking for it creates nothing";
    EXPECT_FALSE (home.home().getChildFile (".config").exists());
}

TEST (PresetLibrary, SixFactoryPresetsInOrder)
{
    struct Row
    {
        const char* name;
        float cutoff, resonance, drive, makeupGain;
        int mode, slope, oversampling;
    };

    // Each row holds cutoff, resonance, drive and makeupGain as floats, then mode, slope and
    // oversampling. core and varnelColor are 0 in all six and are checked separately below.
    const Row expected[] = {
        { "Init", 20000.0f, 0.0f, 1.0f, 0.0f, 0, 2, 1 },
        { "Warm LPF", 1200.0f, 0.28f, 1.8f, 3.0f, 0, 2, 1 },
        { "Acid Bass", 650.0f, 0.62f, 3.2f, 3.0f, 0, 1, 1 },
        { "Low Boom", 60.0f, 0.72f, 1.4f, 3.0f, 0, 2, 1 },
        { "Kick Cleanup", 38.0f, 0.0f, 1.0f, 0.0f, 1, 1, 0 },
        { "Drum Radio", 950.0f, 0.44f, 2.5f, 2.0f, 2, 1, 0 },
    };

    const auto factory = PresetLibrary::factoryPresets();
    ASSERT_EQ (factory.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& p = factory.getReference (i);
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p.name, e.name);
        // Every field is compared exactly, so the factory values must be these floats, not values
        // near them.
        EXPECT_EQ (p.cutoff, e.cutoff);
        EXPECT_EQ (p.resonance, e.resonance);
        EXPECT_EQ (p.drive, e.drive);
        EXPECT_EQ (p.makeupGain, e.makeupGain);
        EXPECT_EQ (p.mode, e.mode);
        EXPECT_EQ (p.slope, e.slope);
        EXPECT_EQ (p.oversampling, e.oversampling);
        EXPECT_EQ (p.core, 0);
        EXPECT_EQ (p.varnelColor, 0);
    }

    Preset init;
    init.name = "Init";
    // Init must equal a fresh record given only that name. So it keeps oversampling 1, unlike a
    // record read from a bare element.
    EXPECT_TRUE (factory[0].isSameAs (init)) << "Init is a fresh record with a name";
}

TEST (PresetLibraryScan, WithoutTheFolderTheBankIsEmptyAndNothingIsCreated)
{
    const TempHome home;
    juce::Array<Preset> presets;
    // The list holds one entry and the name is "User". A scan of a missing folder must empty the
    // list, keep the name and create no folder on the way.
    presets.add (Preset());
    juce::String bankName ("User");

    PresetLibrary::scanFolder (PresetLibrary::userPresetFolder(), presets, bankName);

    EXPECT_TRUE (presets.isEmpty());
    EXPECT_EQ (bankName, "User");
    EXPECT_FALSE (home.home().getChildFile (".config").exists());
}

TEST_F (UserFolder, ScanReadsBanksThenPresetFilesThenOldPresetFiles)
{
    // Preset files under both extensions, two banks, a hidden file and an upper-case extension;
    // the scan reads all of these.
    write ("x.vrop", presetText ("x"));
    write ("y.vropreset", presetText ("y"));
    write ("b1.vrob", bankText (" name='Alpha'", { "a1", "a2" }));
    write ("b2.vrob", bankText ("", { "b1", "b2" }));
    write (".hidden.vrop", presetText ("hidden"));

    // JUCE matches the patterns without regard to letter case.
    write ("upper.VROP", presetText ("upper"));

    // Skipped: not XML, the wrong root for its extension, other extensions, subfolders.
    write ("broken.vrop", "not xml at all");
    write ("bank-as-preset.vrop", bankText ("", { "never" }));
    write ("preset-as-bank.vrob", presetText ("never"));
    write ("other.xml", presetText ("never"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    EXPECT_TRUE (folder.getChildFile ("sub/z.vrop").replaceWithText (presetText ("never")));
    EXPECT_TRUE (folder.getChildFile ("sub/z.vrob").replaceWithText (bankText ("", { "never" })));

    scan();

    std::vector<juce::String> expected;
    // The expected order is banks first in listing order, then .vrop files in listing order, then
    // .vropreset files. Skipped files are filtered out by the name checks.
    for (const auto& f : listed ("*.vrob"))
    {
        if (f.getFileName() == "b1.vrob")
            expected.insert (expected.end(), { "a1", "a2" });
        else if (f.getFileName() == "b2.vrob")
            expected.insert (expected.end(), { "b1", "b2" });
    }
    // The hidden file and the upper-case extension are read like any other preset file. The
    // broken, wrong-root and other-extension files that match the pattern are not in the map and
    // add nothing.
    const std::map<juce::String, juce::String> presetFiles { { "x.vrop", "x" }, { ".hidden.vrop", "hidden" }, { "upper.VROP", "upper" } };
    for (const auto& f : listed ("*.vrop"))
        if (presetFiles.count (f.getFileName()) != 0)
            expected.push_back (presetFiles.at (f.getFileName()));
    // The only .vropreset file comes last, after every .vrop file.
    expected.push_back ("y");

    EXPECT_EQ (names (presets), expected);
}

TEST_F (UserFolder, TheFirstValidBankThatNamesItselfOtherThanUserNamesTheBank)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, juce::String>> banks; // file name, text
        juce::String expectedName;
    };

    // A name attribute wins, and without one the file name minus its extension is used. name=''
    // gives an empty bank name. A bank with no presets still names the bank. A .vrob holding a
    // preset and an unparsable one both leave "User".
    const Case cases[] = {
        { "named bank", { { "a.vrob", bankText (" name='Alpha'", { "1" }) } }, "Alpha" },
        { "no name: the file name", { { "Beta Bank.vrob", bankText ("", { "1" }) } }, "Beta Bank" },
        { "empty name", { { "a.vrob", bankText (" name=''", { "1" }) } }, "" },
        { "an empty bank still names it", { { "a.vrob", bankText (" name='Empty'", {}) } }, "Empty" },
        { "a skipped bank does not", { { "a.vrob", presetText ("p") }, { "b.vrob", "<<<" } }, "User" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The folder is rebuilt for each case so no earlier bank takes part, and bankName is reset
        // because a scan only renames a bank still called "User".
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        for (const auto& [fileName, text] : c.banks)
            write (fileName, text);

        bankName = "User";
        scan();
        EXPECT_EQ (bankName, c.expectedName);
    }
}

TEST_F (UserFolder, BankNamesFollowListingOrder)
{
    // Two banks, one named "User" and one "Gamma", then one with an empty name: whichever
    // of the others is listed first decides, as long as the name is still "User".
    write ("first.vrob", bankText (" name='User'", { "u" }));
    write ("second.vrob", bankText (" name='Gamma'", { "g" }));
    write ("third.vrob", bankText (" name=''", { "e" }));

    // Mirrors the rule: each bank in listing order sets the name while it still reads "User".
    // first.vrob names itself "User", which leaves the next bank free to rename, and either Gamma
    // or the empty name settles it.
    juce::String expected ("User");
    for (const auto& f : listed ("*.vrob"))
        if (expected == "User")
            expected = f.getFileName() == "first.vrob" ? "User" : (f.getFileName() == "second.vrob" ? "Gamma" : "");

    scan();
    EXPECT_EQ (bankName, expected);
    EXPECT_EQ (presets.size(), 3);

    // A name that is not exactly "User" is kept by later scans.
    bankName = "user";
    scan();
    EXPECT_EQ (bankName, "user");
}

TEST (PresetLibrarySave, FileNamesKeepTheWholeCleanedName)
{
    struct Case
    {
        juce::String name, fileName;
    };

    const juce::String longName = juce::String::repeatedString ("n", 200);

    // '/', ':' and '?' are removed, so "A/B: Test?" becomes "AB Test". A name that is empty,
    // wholly removed, "." or ".." becomes "User Preset", but "..." is kept. The 200-letter name
    // keeps 128 characters. A trailing ".vrop" is not doubled, while ".vropreset" gets ".vrop"
    // added.
    const Case cases[] = {
        { "Bass 1.5", "Bass 1.5.vrop" },
        { "A/B: Test?", "AB Test.vrop" },
        { "", "User Preset.vrop" },
        { "???", "User Preset.vrop" },
        { ".", "User Preset.vrop" },
        { "..", "User Preset.vrop" },
        { "...", "....vrop" },
        { longName, longName.substring (0, 128) + ".vrop" },
        { "Lead.vrop", "Lead.vrop" },
        { "Lead.vropreset", "Lead.vropreset.vrop" },
        { "~root", "~root.vrop" },
        { juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")), juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9.vrop")) },
        // Cut to 228 bytes between characters, so that a numbered copy and JUCE's temporary
        // file beside it still fit in a file name's 255 bytes.
        { repeated ("\xc3\xa9", 128), repeated ("\xc3\xa9", 114) + ".vrop" },
        { repeated ("\xe9\x9f\xb3", 100), repeated ("\xe9\x9f\xb3", 76) + ".vrop" },
        { repeated ("\xe9\x9f\xb3", 76), repeated ("\xe9\x9f\xb3", 76) + ".vrop" },
        { "x" + repeated ("\xe9\x9f\xb3", 76), "x" + repeated ("\xe9\x9f\xb3", 75) + ".vrop" },
        { repeated ("\xf0\x9f\x8e\x9b", 60), repeated ("\xf0\x9f\x8e\x9b", 57) + ".vrop" },
        { repeated ("\xc3\xa9", 120) + ".vrop", repeated ("\xc3\xa9", 114) + ".vrop" },
    };

    for (const auto& c : cases)
    {
        Preset p;
        p.name = c.name;
        // Byte counts for the cut: 128 two-byte characters (256 bytes) keep 114 (228 bytes), 100
        // three-byte characters keep 76 (228), and 76 stay whole. "x" plus 76 would be 229 bytes,
        // so one character goes, leaving 226. 60 four-byte characters keep 57 (228). 120 two-byte
        // characters plus ".vrop" lose the ".vrop" in the cut.
        EXPECT_EQ (PresetLibrary::fileNameFor (p), c.fileName) << c.name;
    }
}

TEST (PresetLibrarySave, SavesIntoTheFolderCreatingItAndReadsBack)
{
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();
    ASSERT_FALSE (folder.exists());

    // Names with dots, slashes, a colon and question mark, an empty one, "..", a leading tilde and
    // an absolute path. Each must land directly in the preset folder, which the first save
    // creates.
    for (const juce::String name : { "Bass 1.5", "Bass 1.7", "A/B: Test?", "", "..", "~root", "/etc/passwd" })
    {
        Preset p;
        p.name = name;
        p.cutoff = 440.0f;
        const auto file = PresetLibrary::savePreset (folder, p);

        ASSERT_TRUE (file.existsAsFile()) << name;
        // The parent must be the folder itself, so neither "/etc/passwd" nor "~root" may place the
        // file anywhere else.
        EXPECT_EQ (file.getParentDirectory(), folder) << name << ": " << file.getFullPathName();

        Preset back;
        ASSERT_TRUE (PresetFiles::readPresetFile (file, back));
        // The record read back keeps the full name even where the file name was cleaned, because
        // the name attribute is written from the record.
        EXPECT_TRUE (back.isSameAs (p)) << name;
    }

    // "Bass 1.5" and "Bass 1.7" no longer share a file.
    EXPECT_TRUE (folder.getChildFile ("Bass 1.5.vrop").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Bass 1.7.vrop").existsAsFile());
    // A name starting with "~" must not be read as a home folder.
    EXPECT_FALSE (home.home().getChildFile ("~root.vrop").exists());
}

TEST (PresetLibrarySave, AnotherPresetUnderTheSameFileNameIsNeverOverwritten)
{
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();
    ASSERT_TRUE (folder.createDirectory());

    // A file the user put there by hand, one that is not a preset, and a folder.
    const auto handMade = folder.getChildFile ("Lead.vrop");
    ASSERT_TRUE (handMade.replaceWithText (presetText ("Lead", "cutoff='300'")));
    const auto notAPreset = folder.getChildFile ("Pad.vrop");
    ASSERT_TRUE (notAPreset.replaceWithText ("my notes"));
    ASSERT_TRUE (folder.getChildFile ("Dir.vrop").createDirectory());

    Preset lead;
    lead.name = "Lead";
    lead.cutoff = 900.0f;

    const auto first = PresetLibrary::savePreset (folder, lead);
    // The existing Lead.vrop holds a different preset, so the save takes the next number, 2, and
    // the hand-made file's text stays as it was.
    EXPECT_EQ (first.getFileName(), "Lead 2.vrop");
    EXPECT_EQ (handMade.loadFileAsString(), presetText ("Lead", "cutoff='300'"));

    // The same preset again replaces its own file; a changed one takes the next number.
    EXPECT_EQ (PresetLibrary::savePreset (folder, lead), first);
    lead.resonance = 0.5f;
    EXPECT_EQ (PresetLibrary::savePreset (folder, lead).getFileName(), "Lead 3.vrop");

    Preset pad;
    pad.name = "Pad";
    // A file that is not a preset blocks the plain name just as a different preset does, and so
    // does a folder.
    EXPECT_EQ (PresetLibrary::savePreset (folder, pad).getFileName(), "Pad 2.vrop");
    EXPECT_EQ (notAPreset.loadFileAsString(), "my notes");

    Preset dir;
    dir.name = "Dir";
    EXPECT_EQ (PresetLibrary::savePreset (folder, dir).getFileName(), "Dir 2.vrop");

    // A preset identical to the hand-made file may take it over: nothing is lost.
    Preset same;
    // Reads the hand-made file, giving cutoff 300 and the reading defaults for the rest. This
    // record equals what that file holds, so the save returns that file rather than a numbered
    // copy.
    ASSERT_TRUE (PresetFiles::readPresetFile (handMade, same));
    EXPECT_EQ (PresetLibrary::savePreset (folder, same), handMade);

    juce::Array<Preset> scanned;
    juce::String bankName ("User");
    PresetLibrary::scanFolder (folder, scanned, bankName);
    // Pad.vrop is not XML and Dir.vrop is a folder, so neither is listed. The five are the
    // hand-made Lead and the four numbered copies.
    EXPECT_EQ (scanned.size(), 5) << "Lead, Lead 2, Lead 3, Pad 2, Dir 2";
}

TEST (PresetLibrarySave, AnOldStylePresetFileGetsANewStyleCopyBesideIt)
{
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile ("Keys.vropreset");
    ASSERT_TRUE (old.replaceWithText (presetText ("Keys")));

    Preset keys;
    ASSERT_TRUE (PresetFiles::readPresetFile (old, keys));
    // A .vropreset file with the same preset does not count as the copy, so the save writes
    // Keys.vrop beside it under the plain name.
    EXPECT_EQ (PresetLibrary::savePreset (folder, keys), folder.getChildFile ("Keys.vrop"));

    juce::Array<Preset> scanned;
    juce::String bankName ("User");
    PresetLibrary::scanFolder (folder, scanned, bankName);
    // Both files are listed, the .vrop first and then the .vropreset, so the bank shows the name
    // twice.
    EXPECT_EQ (names (scanned), (std::vector<juce::String> { "Keys", "Keys" }));
}

TEST (PresetLibrarySave, LongNamesInAnyScriptAreSavedAndSoAreTheirNumberedCopies)
{
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();

    // Two-, three- and four-byte characters and plain letters, each long enough to be cut. Both
    // the cut name and its numbered copy must stay within 255 bytes.
    for (const auto& name : { repeated ("\xc3\xa9", 128), repeated ("\xe9\x9f\xb3", 100), repeated ("\xf0\x9f\x8e\x9b", 128),
                              repeated ("n", 200) })
    {
        Preset first;
        first.name = name;
        first.cutoff = 300.0f;

        Preset second = first;
        second.cutoff = 600.0f;

        const auto firstFile = PresetLibrary::savePreset (folder, first);
        const auto secondFile = PresetLibrary::savePreset (folder, second);

        for (const auto& [file, preset] : { std::pair (firstFile, first), std::pair (secondFile, second) })
        {
            ASSERT_TRUE (file.existsAsFile()) << name;
            EXPECT_EQ (file.getParentDirectory(), folder);
            // The cut leaves at most 228 bytes, and " 2" plus ".vrop" adds 7, which gives 235,
            // below the 255-byte limit for a file name.
            EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);

            // The file keeps the whole name.
            Preset back;
            ASSERT_TRUE (PresetFiles::readPresetFile (file, back));
            EXPECT_TRUE (back.isSameAs (preset)) << name;
        }

        EXPECT_NE (firstFile, secondFile);
        // The second preset differs in cutoff, so it cannot take the first file and gets " 2"
        // after the cut name.
        EXPECT_TRUE (secondFile.getFileNameWithoutExtension().endsWith (" 2")) << secondFile.getFileName();
    }
}

TEST (PresetLibrarySave, UnderACommaDecimalLocaleACopyIsWrittenAsEverAndFoundAgain)
{
    // An import writes its copy, and a second import of the same file must find that copy,
    // not write "Bass 1.5 3.vrop"; the copy's bytes are those of the classic locale.
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();
    // This folder lies outside the preset folder and holds a copy written before the comma locale
    // starts. savePreset creates it, as it does the preset folder.
    const auto classicFolder = home.home().getChildFile ("classic");

    Preset bass;
    bass.name = "Bass 1.5";
    bass.cutoff = 1234.5f;
    bass.resonance = 0.33f;
    bass.drive = 2.7f;
    bass.makeupGain = 87.5f;

    const auto classicCopy = PresetLibrary::savePreset (classicFolder, bass);
    ASSERT_TRUE (classicCopy.existsAsFile());

    const varnel::test::ScopedCommaLocale comma;
    ASSERT_EQ (juce::String (1234.5, 1), "1.234,5") << "the locale is in force";

    const auto copy = PresetLibrary::savePreset (folder, bass);
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getFileName(), "Bass 1.5.vrop");
    // The copy written under the comma locale must equal the classic one byte for byte, so
    // "1234.5" keeps its dot.
    EXPECT_EQ (copy.loadFileAsString(), classicCopy.loadFileAsString());
    EXPECT_TRUE (copy.loadFileAsString().contains ("cutoff=\"1234.5\"")) << copy.loadFileAsString();

    Preset imported;
    ASSERT_TRUE (PresetFiles::readPresetFile (copy, imported));
    EXPECT_TRUE (imported.isSameAs (bass));
    // Reading the copy back gives the same record, so a second save finds that file and the folder
    // still holds only one.
    EXPECT_EQ (PresetLibrary::savePreset (folder, imported), copy);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (PresetLibrarySave, APresetHoldingNaNIsCopiedAsTheFileSaidAndFoundAgain)
{
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto original = home.home().getChildFile ("odd.vrop");
    // Reading accepts "nan", "NaN", "-nan" and "inf" for the float attributes.
    ASSERT_TRUE (original.replaceWithText (presetText ("Odd", "cutoff=\"nan\" drive=\"NaN\" resonance=\"-nan\" makeupGain=\"inf\"")));

    Preset odd;
    ASSERT_TRUE (PresetFiles::readPresetFile (original, odd));
    ASSERT_TRUE (std::isnan (odd.cutoff));

    const auto copy = PresetLibrary::savePreset (folder, odd);
    ASSERT_TRUE (copy.existsAsFile());
    const auto text = copy.loadFileAsString();
    // The writer puts every NaN as "nan", dropping the minus of "-nan", and infinity as "inf".
    EXPECT_TRUE (text.contains ("cutoff=\"nan\" resonance=\"nan\"")) << text;
    EXPECT_TRUE (text.contains ("drive=\"nan\" makeupGain=\"inf\"")) << text;

    Preset back;
    ASSERT_TRUE (PresetFiles::readPresetFile (copy, back));
    // isSameAs must count the NaN fields of the two records as equal. Otherwise the second save
    // would not find the copy and a second file would appear.
    EXPECT_TRUE (back.isSameAs (odd));
    EXPECT_EQ (PresetLibrary::savePreset (folder, back), copy);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

//==============================================================================
TEST (PresetLibrarySave, ACopySavedUnderItsWholeLongNameIsFoundAgain)
{
    // File names of copies were not always cut at 228 bytes: names up to 237 bytes of UTF-8
    // were saved whole. Such a copy must be found again, not joined by a second, shorter one.
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();

    Preset preset;
    preset.cutoff = 777.0f;
    Preset other = preset;
    other.cutoff = 123.0f;

    // 116 two-byte characters make 232 bytes, over the 228-byte cut, so the cut keeps 114
    // characters.
    const auto longName = repeated ("\xc3\xa9", 116); // 232 bytes
    const auto cutName = repeated ("\xc3\xa9", 114);  // 228 bytes

    struct Case
    {
        const char* what;
        juce::String name;
        std::vector<std::pair<juce::String, const Preset*>> before; // file names and what they hold
        juce::String found;                                         // the file savePreset returns
        int filesAfter;
    };

    // A whole-name file holding this preset is returned as it is, and so is a numbered whole-name
    // file. A whole-name file holding the other preset is not the copy, so the cut name is written
    // and two files remain. With no earlier file, or a name short enough not to be cut, the cut
    // name is used.
    const Case cases[] = {
        { "a whole-name copy", longName, { { longName + ".vrop", &preset } }, longName + ".vrop", 1 },
        { "a numbered whole-name copy", longName, { { longName + ".vrop", &other }, { longName + " 2.vrop", &preset } },
          longName + " 2.vrop", 2 },
        { "a whole-name file holding another preset", longName, { { longName + ".vrop", &other } }, cutName + ".vrop", 2 },
        { "no earlier copy", longName, {}, cutName + ".vrop", 1 },
        { "a name that is not cut", cutName, {}, cutName + ".vrop", 1 },
        { "a name that is not cut, its copy there", cutName, { { cutName + ".vrop", &preset } }, cutName + ".vrop", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        // Both records take the case's name, so they differ only in cutoff: 777 against 123.
        preset.name = c.name;
        other.name = c.name;

        for (const auto& [fileName, held] : c.before)
        {
            Preset named = *held;
            named.name = c.name;
            // Written through writePresetFile with the file name given outright, so these earlier
            // files keep whole names that savePreset's own naming would cut.
            ASSERT_TRUE (PresetFiles::writePresetFile (named, folder.getChildFile (fileName)));
        }

        const auto saved = PresetLibrary::savePreset (folder, preset);
        EXPECT_EQ (saved, folder.getChildFile (c.found)) << saved.getFileName();
        // The file count shows whether savePreset reused an existing file or added one.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), c.filesAfter);

        Preset back;
        ASSERT_TRUE (PresetFiles::readPresetFile (saved, back));
        EXPECT_TRUE (back.isSameAs (preset));

        // The user bank lists the preset once.
        juce::Array<Preset> scanned;
        juce::String bankName ("User");
        PresetLibrary::scanFolder (folder, scanned, bankName);
        // The scan lists every file, so exactly one match shows that no second copy of the preset
        // sits beside an earlier one.
        EXPECT_EQ (std::count_if (scanned.begin(), scanned.end(), [&] (const Preset& p) { return p.isSameAs (preset); }), 1);
    }
}

namespace
{
    /** A preset file in UTF-16 with a byte-order mark, its name given as UTF-16 units. */
    std::string utf16PresetFile (std::initializer_list<char16_t> nameUnits, bool bigEndian)
    {
        // The text starts with the byte-order mark U+FEFF, followed by a preset with cutoff 440
        // and a name of "Knob " plus the given units.
        std::u16string text (u"\uFEFF<VarnelFilterOruPreset cutoff=\"440\" name=\"Knob ");
        text.append (nameUnits);
        text += u"\"/>";

        std::string bytes;

        for (const auto unit : text)
        {
            // Each 16-bit unit splits into its high and low byte, written in the chosen order.
            // '<', 0x003C, becomes 3C 00 little-endian and 00 3C big-endian, and the mark becomes
            // FF FE or FE FF.
            const auto high = (char) (unit >> 8), low = (char) (unit & 0xff);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }

        return bytes;
    }

    /** The names of the folder's entries as the bytes the file system holds. */
    std::vector<std::string> entryBytes (const juce::File& folder)
    {
        std::vector<std::string> names;

        // native() gives each name's bytes as the file system holds them, with no decoding by
        // JUCE.
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.push_back (entry.path().filename().native());

        return names;
    }
} // namespace

TEST (PresetLibrarySave, NamesBeyondTheBasicPlaneInAnyEncodingAreCopiedAndFoundAgain)
{
    // The pair D83C DF9B combines as (0xD83C - 0xD800) * 0x400 + (0xDF9B - 0xDC00) + 0x10000 =
    // 0x1F39B.
    const auto knobs = juce::String (juce::CharPointer_UTF8 ("Knob \xf0\x9f\x8e\x9b"));        // U+1F39B
    // A lone high surrogate followed by 'x' cannot form a character, so it becomes U+FFFD and the
    // 'x' stays.
    const auto replaced = juce::String (juce::CharPointer_UTF8 ("Knob \xef\xbf\xbd" "x")); // U+FFFD

    struct Case
    {
        const char* what;
        std::string bytes;
        juce::String name;
    };

    const Case cases[] = {
        { "UTF-16 little-endian, a surrogate pair", utf16PresetFile ({ 0xD83C, 0xDF9B }, false), knobs },
        { "UTF-16 big-endian, a surrogate pair", utf16PresetFile ({ 0xD83C, 0xDF9B }, true), knobs },
        { "UTF-16, a lone surrogate", utf16PresetFile ({ 0xD83C, u'x' }, false), replaced },
        { "UTF-8 holding the pair as two encoded surrogates",
          "<VarnelFilterOruPreset cutoff=\"440\" name=\"Knob \xED\xA0\xBC\xED\xBE\x9B\"/>", knobs },
        { "UTF-8 holding a lone encoded surrogate", "<VarnelFilterOruPreset cutoff=\"440\" name=\"Knob \xED\xA0\xBC" "x\"/>", replaced },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new TempHome for each case gives an empty preset folder each time.
        const TempHome home;
        const auto folder = PresetLibrary::userPresetFolder();
        const auto file = home.home().getChildFile ("imported.vrop");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        Preset imported;
        ASSERT_TRUE (PresetFiles::readPresetFile (file, imported));
        EXPECT_EQ (imported.name, c.name);
        EXPECT_EQ (imported.cutoff, 440.0f);

        // The copy holds the name as a reference to one character, reads back as the same
        // preset, and a second import finds it.
        const auto copy = PresetLibrary::savePreset (folder, imported);
        ASSERT_TRUE (copy.existsAsFile());
        // The writer keeps to ASCII, so the character appears as one decimal reference: 0x1F39B is
        // 127899 and 0xFFFD is 65533.
        EXPECT_TRUE (copy.loadFileAsString().contains (c.name == knobs ? "Knob &#127899;" : "Knob &#65533;x")) << copy.loadFileAsString();

        Preset back;
        ASSERT_TRUE (PresetFiles::readPresetFile (copy, back));
        EXPECT_TRUE (back.isSameAs (imported));
        // A second save of the record read back finds the copy instead of numbering a new file.
        EXPECT_EQ (PresetLibrary::savePreset (folder, back), copy);

        const auto names = entryBytes (folder);
        ASSERT_EQ (names.size(), 1u);
        // The file name on disk must be well-formed UTF-8 and decode to the name plus ".vrop",
        // never holding encoded surrogates.
        EXPECT_TRUE (varnel::isWellFormedUtf8 (names[0].data(), names[0].size())) << names[0];
        EXPECT_EQ (juce::String::fromUTF8 (names[0].data(), (int) names[0].size()), c.name + ".vrop");
    }
}

TEST_F (UserFolder, ABankNamedByAFileNameHoldingEncodedSurrogatesGetsItsCharacter)
{
    // File names are whatever bytes the folder holds; the bank's name is valid text.
    const std::string fileName = "Bank \xED\xA0\xBC\xED\xBE\x9B.vrob";
    // The file is made through the C library from raw bytes, so its name keeps the two encoded
    // surrogates exactly as written.
    const auto path = folder.getFullPathName().toStdString() + "/" + fileName;
    const std::string text = bankText ("", { "One" }).toStdString();
    std::FILE* f = std::fopen (path.c_str(), "wb");
    ASSERT_NE (f, nullptr);
    ASSERT_EQ (std::fwrite (text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ (std::fclose (f), 0);

    scan();
    EXPECT_EQ (names (presets), std::vector<juce::String> { "One" });
    // The bank has no name attribute, so its name comes from the file name, where the two encoded
    // surrogates become the one character they pair into.
    EXPECT_EQ (bankName, juce::String (juce::CharPointer_UTF8 ("Bank \xf0\x9f\x8e\x9b")));
}

namespace
{
    /** Makes the given folder the process's working directory for the object's lifetime. */
    class ScopedWorkingDirectory
    {
    public:
        // previous holds the working directory at construction, and the body then enters the given
        // folder. current_path throws on failure, so a missing folder fails the construction.
        explicit ScopedWorkingDirectory (const juce::File& folder) : previous (std::filesystem::current_path())
        {
            std::filesystem::current_path (folder.getFullPathName().toStdString());
        }

        // Returns to the saved path. This works even after the entered folder has been removed,
        // since only the saved path is used.
        ~ScopedWorkingDirectory() { std::filesystem::current_path (previous); }

    private:
        std::filesystem::path previous;
    };
} // namespace

TEST (PresetLibrarySave, ANameStartingWithATildeWritesNothingOutsideTheFolder)
{
    // "~Pad" reads as a user's home folder to File::getChildFile. Neither the copy nor the
    // temporary file on the way may land anywhere but in the preset folder, wherever the
    // host's working directory is, and even when it is gone.
    struct Case
    {
        const char* what;
        bool removeTheWorkingDirectory;
    };

    for (const auto& c : { Case { "a working directory that is watched", false }, Case { "a working directory that is gone", true } })
    {
        SCOPED_TRACE (c.what);
        const TempHome home;
        const auto folder = PresetLibrary::userPresetFolder();
        const auto elsewhere = home.home().getChildFile ("working");
        ASSERT_TRUE (elsewhere.createDirectory());

        Preset pad;
        pad.name = "~Pad";
        pad.cutoff = 321.0f;

        // A non-blocking inotify watch records any file created in, moved into or changed in the
        // working directory. A read with nothing queued then fails with EAGAIN.
        const int watcher = inotify_init1 (IN_NONBLOCK);
        ASSERT_GE (watcher, 0);
        ASSERT_GE (inotify_add_watch (watcher, elsewhere.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0);

        juce::File copy;
        {
            const ScopedWorkingDirectory inside (elsewhere);

            // Removing the folder while it is the working directory leaves the process in a
            // directory that no longer exists. An ASSERT failing here leaves the scope, and the
            // destructor still restores the saved directory.
            if (c.removeTheWorkingDirectory)
                ASSERT_TRUE (elsewhere.deleteFile());

            copy = PresetLibrary::savePreset (folder, pad);
        }

        // The copy must be exactly "~Pad.vrop" in the preset folder, with the tilde kept as a
        // plain character.
        EXPECT_EQ (copy.getFullPathName(), folder.getFullPathName() + "/~Pad.vrop");
        ASSERT_TRUE (copy.existsAsFile());
        // The file must hold the writer's full output for this record, declaration included.
        EXPECT_EQ (copy.loadFileAsString(), presetToXml (pad)->toString());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

        // Nothing was ever created in the working directory, not even for a moment.
        char events[4096];
        const auto read = ::read (watcher, events, sizeof (events));
        ::close (watcher);

        // Removing the watched folder queues events of its own, so in that case the check is only
        // that nothing recreated it. Otherwise no event at all may be queued.
        if (c.removeTheWorkingDirectory)
            EXPECT_FALSE (elsewhere.exists());
        else
            EXPECT_TRUE (read < 0 && errno == EAGAIN) << read << " bytes of events";
    }
}

//==============================================================================
namespace
{
    std::string repeatedBytes (const std::string& bytes, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += bytes;
        return s;
    }

    /** Forty overlong forms of '/', three bytes each where one would do. */
    const std::string overlongRun = repeatedBytes ("\xE0\x80\xAF", 40);

    // Decodes with an explicit byte count, so the text comes from exactly those bytes.
    juce::String utf8 (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }

    const juce::String replacementCharacter = utf8 ("\xEF\xBF\xBD");

    /** A file written under the name's own bytes, whatever they are. */
    void writeNamed (const juce::File& folder, const std::string& name, const juce::String& text)
    {
        // The path is joined from raw bytes and opened through the standard library, so the name
        // reaches the file system unchanged. Binary mode keeps the text's bytes as they are.
        std::ofstream out (folder.getFullPathName().toStdString() + "/" + name, std::ios::binary);
        out << text.toStdString();
        EXPECT_TRUE (out.good()) << name;
    }

    /** The folder's entries, names and bytes, read without JUCE. */
    std::map<std::string, std::string> contentsOf (const juce::File& folder)
    {
        // A sorted map from name to bytes. Two snapshots compare equal only when the same names
        // hold the same bytes, whatever order the folder lists them in.
        std::map<std::string, std::string> contents;

        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        {
            std::ifstream in (entry.path(), std::ios::binary);
            contents[entry.path().filename().native()] = std::string (std::istreambuf_iterator<char> (in), {});
        }

        return contents;
    }

    /** A user folder that may hold names that are not UTF-8: emptied by their bytes before
        the temporary home goes, since JUCE's removal lists folders through its own reader. */
    struct FolderWithOddNames : UserFolder
    {
        // remove_all takes the path as bytes and removes the folder itself along with its entries.
        void TearDown() override { std::filesystem::remove_all (folder.getFullPathName().toStdString()); }
    };
} // namespace

TEST_F (FolderWithOddNames, FilesWhoseNamesAreNotUtf8AreListedAndReadInTheUsualOrder)
{
    // The odd names are built from overlong forms, a lone byte above 0x7F and a two-byte overlong
    // form, none of them UTF-8, next to one plain name.
    writeNamed (folder, overlongRun + " Bank.vrob", bankText ("", { "b1", "b2" }));
    writeNamed (folder, overlongRun + " Odd.vrop", presetText ("Odd"));
    writeNamed (folder, "Caf\xE9 Latin.vrop", presetText ("Latin"));
    writeNamed (folder, "Plain.vrop", presetText ("Plain"));
    writeNamed (folder, "\xC1\xBF Old.vropreset", presetText ("Old"));

    scan();

    // The bank first, then the ".vrop" files in the order the folder lists them, then the
    // ".vropreset" file.
    std::vector<juce::String> expected { "b1", "b2" };
    // Only the three .vrop names are matched here. Their order follows the folder's own listing,
    // read without JUCE.
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
    {
        const auto name = entry.path().filename().native();
        if (name == overlongRun + " Odd.vrop")
            expected.push_back ("Odd");
        else if (name == "Caf\xE9 Latin.vrop")
            expected.push_back ("Latin");
        else if (name == "Plain.vrop")
            expected.push_back ("Plain");
    }
    expected.push_back ("Old");

    EXPECT_EQ (names (presets), expected);
    // The bank has no name attribute, so the file name supplies it: forty three-byte overlong
    // forms become forty U+FFFD before " Bank".
    EXPECT_EQ (bankName, juce::String::repeatedString (replacementCharacter, 40) + " Bank");
}

TEST_F (FolderWithOddNames, ABankNamedByAFileNameThatIsNotUtf8TakesItRepaired)
{
    struct Case
    {
        std::string fileName;
        juce::String bankName;
    };

    // A lone high byte becomes one U+FFFD, and each overlong form of two or three bytes becomes
    // one as well. Only the last extension is taken off, so "\xC0\x80.v\xE9.vrob" keeps ".v" with
    // both bad parts replaced. Well-formed names come through unchanged.
    const Case cases[] = {
        { overlongRun + " Bank.vrob", juce::String::repeatedString (replacementCharacter, 40) + " Bank" },
        { "Caf\xE9.vrob", "Caf" + replacementCharacter },
        { "Pad \xE0\x80\xAF\xE0\x80\xAF Lead.vrob", "Pad " + replacementCharacter + replacementCharacter + " Lead" },
        { "A\xC1\xBF" "BCD.vrob", "A" + replacementCharacter + "BCD" },
        { "\xC0\x80.v\xE9.vrob", replacementCharacter + ".v" + replacementCharacter },
        { "Caf\xC3\xA9 1.5.vrob", utf8 ("Caf\xC3\xA9 1.5") },
        { ".vrob", ".vrob" }, // as JUCE cuts a name that starts with its only dot
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        // The folder is removed by its bytes and made again, so no earlier case's file remains.
        std::filesystem::remove_all (folder.getFullPathName().toStdString());
        ASSERT_TRUE (folder.createDirectory());
        writeNamed (folder, c.fileName, bankText ("", { "One" }));

        bankName = "User";
        scan();
        EXPECT_EQ (names (presets), std::vector<juce::String> { "One" });
        EXPECT_EQ (bankName, c.bankName);
        // The bank name's bytes, up to the first zero, must be well-formed UTF-8.
        EXPECT_TRUE (varnel::isWellFormedUtf8 (bankName.toRawUTF8(), std::strlen (bankName.toRawUTF8())));
    }
}

//==============================================================================
TEST (PresetLibrarySave, ACopyThatCannotBeWrittenInFullLeavesTheFolderAsItWas)
{
    // A full disk or a quota, as a host under `prlimit --fsize=120` that ignores SIGXFSZ
    // sees it: the write stops after 120 bytes.
    Preset keep;
    keep.name = "Keep Me";
    keep.cutoff = 432.0f;

    Preset other = keep;
    other.cutoff = 987.0f;

    Preset brandNew;
    brandNew.name = "Brand New";

    struct Case
    {
        const char* what;
        const Preset& saved;
    };

    // The first save would replace Keep Me.vrop with the same preset. The second would add Brand
    // New.vrop. The third would add a numbered file, since Keep Me.vrop holds a different cutoff.
    const Case cases[] = {
        { "the preset its copy holds, saved again", keep },
        { "a new preset", brandNew },
        { "another preset under a name that is taken", other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TempHome home;
        const auto folder = PresetLibrary::userPresetFolder();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (PresetFiles::writePresetFile (keep, folder.getChildFile ("Keep Me.vrop")));
        // A snapshot of names and bytes, taken before the child runs and compared after it.
        const auto before = contentsOf (folder);

        // The limit and the ignored signal are set in a child process, so they never reach the
        // test process. The child hands back the file name, or "failed", as text.
        const auto child = varnel::test::runInChild ([&]
                                                     {
                                                         // RLIMIT_FSIZE caps every file the child writes at
                                                         // 120 bytes, fewer than any written preset holds.
                                                         // With SIGXFSZ ignored, a write past the cap fails
                                                         // with an error instead of ending the child.
                                                         const struct rlimit limit { 120, 120 };
                                                         ::setrlimit (RLIMIT_FSIZE, &limit);
                                                         std::signal (SIGXFSZ, SIG_IGN);

                                                         const auto file = PresetLibrary::savePreset (folder, c.saved);
                                                         // A default juce::File stands for a failed save.
                                                         return file == juce::File() ? std::string ("failed") : file.getFileName().toStdString();
                                                     });

        ASSERT_TRUE (child.has_value());
        EXPECT_EQ (*child, "failed");
        // The names and bytes must equal the snapshot exactly, so neither a changed copy nor a new
        // or temporary file may be left behind.
        EXPECT_EQ (contentsOf (folder), before) << "the earlier copy keeps its bytes and nothing is added";

        // Without the limit the same save goes through.
        const auto saved = PresetLibrary::savePreset (folder, c.saved);
        Preset back;
        ASSERT_TRUE (PresetFiles::readPresetFile (saved, back));
        EXPECT_TRUE (back.isSameAs (c.saved));
    }
}

TEST (PresetLibrarySave, TwoProcessesSavingUnderOneNameAtOnceEachGetTheirOwnCopy)
{
    // Two hosts of one user, or one host's plug-in processes, importing at the same moment.
    const TempHome home;
    const auto folder = PresetLibrary::userPresetFolder();
    ASSERT_TRUE (folder.createDirectory());

    Preset first;
    first.name = "Shared Name";
    first.cutoff = 100.0f;

    Preset second = first;
    second.cutoff = 200.0f;

    struct Case
    {
        const char* what;
        const Preset& one;
        const Preset& other;
        int rounds;
    };

    const Case cases[] = {
        { "different presets", first, second, 100 },
        { "the same preset", first, first, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Compared by address: the second case passes the same record twice.
        const bool same = &c.one == &c.other;

        // Each saver copies its preset into the closure and returns the saved file's full path as
        // text, which is what its child hands back.
        auto saver = [&folder] (const Preset& preset) -> std::function<std::string()>
        {
            return [&folder, preset] { return PresetLibrary::savePreset (folder, preset).getFullPathName().toStdString(); };
        };

        // The two savers run as children, one per preset, and started (2) must confirm that both
        // are ready.
        varnel::test::ChildrenInRounds savers ({ saver (c.one), saver (c.other) });
        ASSERT_TRUE (savers.started (2));

        // Runs up to 100 rounds and stops at the first failure, so one problem does not repeat a
        // hundred times.
        for (int round = 0; round < c.rounds && ! HasFailure(); ++round)
        {
            SCOPED_TRACE (round);

            // Each round starts with an empty folder, so both savers compete for the plain file
            // name.
            for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
                std::filesystem::remove (entry.path());

            const auto results = savers.runRound();
            ASSERT_TRUE (results.has_value());

            // Each call returns the file that holds its own preset.
            for (const auto& [file, preset] : { std::pair ((*results)[0], &c.one), std::pair ((*results)[1], &c.other) })
            {
                Preset held;
                ASSERT_FALSE (file.empty()) << "the save failed";
                // Reads by path string, since the child returned the path as text.
                ASSERT_TRUE (PresetFiles::readPresetFileAt (file, held)) << file;
                EXPECT_TRUE (held.isSameAs (*preset)) << file;
            }

            // Both presets are on disk, and one preset is there once.
            EXPECT_EQ (contentsOf (folder).size(), same ? 1u : 2u);
            EXPECT_EQ ((*results)[0] == (*results)[1], same);
        }
    }
}
