// Files in the user's folders: listing a folder by its names' bytes as JUCE lists it, the
// checked write of a new file, and claiming a name another process may take at the same
// moment.

#include "UserFiles.h"

#include "ChildProcesses.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace varnel::test;

namespace
{
    /** A new folder in the temporary folder, removed by its bytes afterwards (JUCE's own
        removal lists it and would misread a name that is not UTF-8). */
    struct Folder
    {
        // The path member is initialised before this body runs, so create_directories always gets
        // the name chosen by createTempFile.
        Folder() { std::filesystem::create_directories (path); }
        ~Folder() { std::filesystem::remove_all (path); }

        // Paths are joined with UserFiles::childPath, so the test builds names the same way as the
        // code it checks.
        std::string child (const std::string& name) const { return UserFiles::childPath (path, name); }

        void write (const std::string& name, const std::string& bytes) const
        {
            // Binary mode writes the bytes unchanged, so a text ending in "\r\n" keeps both bytes.
            // good() is checked after the write, and the name is streamed in case it fails.
            std::ofstream out (child (name), std::ios::binary);
            out << bytes;
            EXPECT_TRUE (out.good()) << name;
        }

        std::string read (const std::string& name) const
        {
            std::string bytes;
            // The read goes through readRegularFile with a cap of 1 << 20 = 1048576 bytes. A
            // failure is recorded with the name, and the caller still gets whatever bytes holds.
            EXPECT_TRUE (UserFiles::readRegularFile (child (name), 1 << 20, bytes)) << name;
            return bytes;
        }

        /** Every entry's name, as a set of bytes. */
        std::set<std::string> entries() const
        {
            std::set<std::string> names;
            // directory_iterator skips "." and "..". native() gives the name's raw bytes, so names
            // that are not UTF-8 compare exactly as they were written. A set drops the listing
            // order.
            for (const auto& entry : std::filesystem::directory_iterator (path))
                names.insert (entry.path().filename().native());
            return names;
        }

        // Declared last but initialised in class, so the constructor and every helper see it.
        // createTempFile supplies a name in the temporary folder.
        const std::string path = juce::File::createTempFile ("userfiles").getFullPathName().toStdString();
    };

    // Built once by an immediately invoked lambda: 40 copies of a three-byte sequence make 120
    // bytes.
    const std::string overlong = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "\xE0\x80\xAF";
        return s;
    }();
} // namespace

//==============================================================================
TEST (UserFilesListing, ListsWhatJuceListsForWellFormedNames)
{
    const Folder folder;

    // The names differ in letter case, in leading dots, in extension, and in being made only of
    // dots.
    for (const char* name : { "x.vrop", "UPPER.VROP", ".hidden.vrop", "..vrop", "y.vropreset", "b.vrob", "B2.VroB", "other.xml", "...", "plain" })
        folder.write (name, "text");

    // Each kind of entry the listing must sort out is present: a folder, a link to a folder, a
    // link to a file, a dangling link and a pipe.
    std::filesystem::create_directory (folder.child ("dir.vrop"));
    std::filesystem::create_directory (folder.child ("dir.vrob"));
    std::filesystem::create_directory_symlink (folder.child ("dir.vrop"), folder.child ("linked dir.vrop"));
    std::filesystem::create_symlink (folder.child ("x.vrop"), folder.child ("linked file.vrop"));
    std::filesystem::create_symlink (folder.child ("missing"), folder.child ("dangling.vrop"));
    // mkfifo returns 0 on success; ASSERT stops the test here if the pipe could not be made.
    ASSERT_EQ (::mkfifo (folder.child ("fifo.vrop").c_str(), 0600), 0);

    struct Case
    {
        const char* wildcard;
        std::set<std::string> expected;
    };

    // Folders and links to folders are left out, dangling links and pipes are files, letter
    // case does not count, hidden files are in, names made only of dots are out.
    const Case cases[] = {
        { "*.vrop", { "x.vrop", "UPPER.VROP", ".hidden.vrop", "..vrop", "linked file.vrop", "dangling.vrop", "fifo.vrop" } },
        { "*.vropreset", { "y.vropreset" } },
        { "*.vrob", { "b.vrob", "B2.VroB" } },
        { "*", { "x.vrop", "UPPER.VROP", ".hidden.vrop", "..vrop", "y.vropreset", "b.vrob", "B2.VroB", "other.xml", "plain", "linked file.vrop", "dangling.vrop", "fifo.vrop" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wildcard);
        const auto listed = UserFiles::listFiles (folder.path, c.wildcard);

        std::vector<std::string> byJuce;
        // JUCE lists the same folder non-recursively, files only, with the same wildcard.
        // Comparing vectors makes order count as well as content.
        for (const auto& file : juce::File (folder.path).findChildFiles (juce::File::findFiles, false, c.wildcard))
            byJuce.push_back (file.getFileName().toStdString());

        EXPECT_EQ (listed, byJuce) << "the same names in the same order";
        EXPECT_EQ (std::set<std::string> (listed.begin(), listed.end()), c.expected);
    }

    // A missing folder and a path that is a regular file both give an empty list rather than an
    // error.
    EXPECT_TRUE (UserFiles::listFiles (folder.child ("missing"), "*").empty());
    EXPECT_TRUE (UserFiles::listFiles (folder.child ("x.vrop"), "*").empty()) << "a file is no folder";
}

TEST (UserFilesListing, NamesThatAreNotUtf8AreListedAndReadAsTheirBytes)
{
    const Folder folder;

    const std::vector<std::string> names {
        overlong + " Odd.vrop",            // overlong '/', three bytes for one
        "Caf\xE9 Latin.vrop",              // Latin-1
        "\xC0\x80 nul.vrop",               // an overlong zero
        "\xF0\x80\x80\xAF four.vrop",      // a four-byte overlong '/'
        "\x80\xBF stray.vrop",             // continuation bytes alone
        "cut \xE2\x82.vrop",               // a sequence cut short
        "plain.vrop",
    };

    // Each file gets its own text, "content i", so reading the wrong file shows up.
    for (size_t i = 0; i < names.size(); ++i)
        folder.write (names[i], "content " + std::to_string (i));

    // The wildcard is upper case while every name ends in ".vrop", so letter case is ignored for
    // odd names too.
    const auto listed = UserFiles::listFiles (folder.path, "*.VROP");
    EXPECT_EQ (std::set<std::string> (listed.begin(), listed.end()), std::set<std::string> (names.begin(), names.end()));

    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ (folder.read (names[i]), "content " + std::to_string (i)) << names[i];
}

//==============================================================================
TEST (UserFilesStaging, AStagedFileHoldsTheWholeTextAndTakesANameOnlyWhenMoved)
{
    const Folder folder;
    const std::string text = "<VarnelFilterOruPreset name=\"x\"/>\r\n";

    {
        // The constructor writes every byte to a temporary file before any name is taken; isReady
        // reports whether that worked.
        UserFiles::StagedFile staged (folder.path, "~Pad 2.vrop", text.data(), text.size());
        ASSERT_TRUE (staged.isReady());

        // In the folder, named after the target, and holding every byte already.
        const auto temporary = std::filesystem::path (staged.temporaryPath()).filename().native();
        EXPECT_EQ (std::filesystem::path (staged.temporaryPath()).parent_path().native(), folder.path);
        // "~Pad 2_temp" is 11 bytes and ".vrop" is 5, so a size above 16 needs at least one byte
        // between them.
        EXPECT_TRUE (temporary.rfind ("~Pad 2_temp", 0) == 0 && temporary.size() > 16 && temporary.substr (temporary.size() - 5) == ".vrop") << temporary;
        EXPECT_EQ (folder.read (temporary), text);
        // Only the temporary file exists; the target name has not been taken yet.
        EXPECT_EQ (folder.entries(), (std::set<std::string> { temporary }));

        struct stat info;
        ASSERT_EQ (::stat (staged.temporaryPath().c_str(), &info), 0);
        // umask can only be read by setting it, so it is set to 0 and put back at once. With umask
        // 022 the expected mode is 0644; with 077 it is 0600.
        const auto mask = ::umask (0);
        ::umask (mask);
        EXPECT_EQ (info.st_mode & 0777, 0644u & ~mask);

        // replace takes a name other than the one given to the constructor. After the move,
        // isReady is false and a second replace fails.
        EXPECT_TRUE (staged.replace ("~Pad.vrop"));
        EXPECT_FALSE (staged.isReady());
        EXPECT_FALSE (staged.replace ("again.vrop")) << "moved once only";
    }

    // Once the staged object is destroyed, only the moved file is left.
    EXPECT_EQ (folder.entries(), (std::set<std::string> { "~Pad.vrop" }));
    EXPECT_EQ (folder.read ("~Pad.vrop"), text);

    // Replacing an existing file; and one never moved leaves nothing behind.
    folder.write ("old.vrop", "old text");
    // A temporary StagedFile replaces an existing file of the same name.
    EXPECT_TRUE (UserFiles::StagedFile (folder.path, "old.vrop", text.data(), text.size()).replace ("old.vrop"));
    EXPECT_EQ (folder.read ("old.vrop"), text);

    {
        // Destroyed without a move, so its temporary file must be gone, as the check below
        // confirms.
        const UserFiles::StagedFile unused (folder.path, "unused.vrop", text.data(), text.size());
        EXPECT_TRUE (unused.isReady());
    }

    EXPECT_EQ (folder.entries(), (std::set<std::string> { "~Pad.vrop", "old.vrop" }));

    // A folder that is not there, or not a folder: nothing to move.
    UserFiles::StagedFile nowhere (folder.child ("missing"), "x.vrop", text.data(), text.size());
    EXPECT_FALSE (nowhere.isReady());
    EXPECT_FALSE (nowhere.replace ("x.vrop"));
    EXPECT_FALSE (UserFiles::StagedFile (folder.child ("old.vrop"), "x.vrop", text.data(), text.size()).isReady());
}

TEST (UserFilesStaging, UnderAFileSizeLimitAFileIsWholeOrNotThere)
{
    // As a host under a disk quota or `prlimit --fsize` that ignores SIGXFSZ: a write past
    // the limit writes what fits, and the next one fails with EFBIG.
    struct Case
    {
        rlim_t limit;
        size_t size;
        bool whole;
    };

    // The cases cover limits below, one byte below and exactly at the size, a zero limit, and
    // 65536 against 3 << 16 = 196608 bytes.
    const Case cases[] = {
        { 120, 400, false },
        { 399, 400, false },
        { 400, 400, true },
        { 0, 1, false },
        { 65536, 3 << 16, false }, // more than one write's worth
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.limit) + " bytes allowed, " + std::to_string (c.size) + " to write");
        const Folder folder;
        folder.write ("target.vrop", "the earlier copy");
        const std::string text (c.size, 'x');

        const auto child = runInChild ([&]
                                       {
                                           // The soft and hard limits are both c.limit. Ignoring
                                           // SIGXFSZ turns a write past the limit into a short
                                           // write or EFBIG instead of the end of the process.
                                           const struct rlimit limit { c.limit, c.limit };
                                           ::setrlimit (RLIMIT_FSIZE, &limit);
                                           std::signal (SIGXFSZ, SIG_IGN);

                                           UserFiles::StagedFile staged (folder.path, "target.vrop", text.data(), text.size());
                                           const bool ready = staged.isReady();
                                           // replace is tried only when the file is ready, so each
                                           // of the three outcomes has its own string.
                                           return std::string (ready && staged.replace ("target.vrop") ? "moved" : ready ? "not moved" : "not ready");
                                       });

        ASSERT_TRUE (child.has_value());
        // Only "moved" or "not ready" is accepted: a short write must show up while staging, never
        // at replace. The 400/400 case fits exactly.
        EXPECT_EQ (*child, c.whole ? "moved" : "not ready");
        EXPECT_EQ (folder.entries(), (std::set<std::string> { "target.vrop" })) << "no partial file left";
        // Unless the whole text fit, the target keeps the earlier copy.
        EXPECT_EQ (folder.read ("target.vrop"), c.whole ? text : "the earlier copy");
    }
}

//==============================================================================
namespace
{
    // Both claim tests run once for each of the three methods.
    const UserFiles::ClaimMethod everyMethod[] = { UserFiles::ClaimMethod::renameNoReplace, UserFiles::ClaimMethod::hardLink, UserFiles::ClaimMethod::placeholder };

    const char* describe (UserFiles::ClaimMethod method)
    {
        switch (method)
        {
            case UserFiles::ClaimMethod::renameNoReplace: return "renameat2";
            case UserFiles::ClaimMethod::hardLink: return "link";
            case UserFiles::ClaimMethod::placeholder: return "placeholder";
        }
        // Reached only for a value outside the three listed enumerators.
        return "?";
    }
} // namespace

TEST (UserFilesClaim, ATakenNameIsLeftAsItWasAndTheFileStaysReadyForAnother)
{
    for (const auto method : everyMethod)
    {
        SCOPED_TRACE (describe (method));
        const Folder folder;
        folder.write ("taken.vrop", "someone else's");
        // The link points at "nothing", which does not exist, so the link dangles.
        std::filesystem::create_symlink (folder.child ("nothing"), folder.child ("dangling.vrop"));
        std::filesystem::create_directory (folder.child ("folder.vrop"));

        const std::string text = "mine";
        UserFiles::StagedFile staged (folder.path, "taken.vrop", text.data(), text.size());
        ASSERT_TRUE (staged.isReady());

        // A regular file, a dangling link and a folder each count as taken. The staged file stays
        // ready, so it can be offered another name.
        for (const char* name : { "taken.vrop", "dangling.vrop", "folder.vrop" })
        {
            EXPECT_EQ (staged.claim (name, method), UserFiles::Claim::nameTaken) << name;
            EXPECT_TRUE (staged.isReady());
        }

        EXPECT_EQ (staged.claim ("free.vrop", method), UserFiles::Claim::moved);
        EXPECT_FALSE (staged.isReady());
        // After one successful move, any further claim fails.
        EXPECT_EQ (staged.claim ("other.vrop", method), UserFiles::Claim::failed) << "moved once only";

        EXPECT_EQ (folder.entries(), (std::set<std::string> { "taken.vrop", "dangling.vrop", "folder.vrop", "free.vrop" }));
        EXPECT_EQ (folder.read ("taken.vrop"), "someone else's");
        EXPECT_EQ (folder.read ("free.vrop"), "mine");
        // Claiming over the dangling link must not have created the link's target.
        EXPECT_FALSE (std::filesystem::exists (folder.child ("nothing"))) << "a dangling link is not followed";
    }
}

TEST (UserFilesClaim, OfTwoProcessesClaimingOneNameAtOnceExactlyOneGetsIt)
{
    constexpr int rounds = 100;

    for (const auto method : everyMethod)
    {
        SCOPED_TRACE (describe (method));
        const Folder folder;

        // Each closure copies its text and holds folder by reference. It returns its text on a
        // move, "taken" if the name was taken, and "failed" otherwise.
        auto claimant = [&folder, method] (const std::string& text) -> std::function<std::string()>
        {
            return [&folder, method, text]
            {
                UserFiles::StagedFile staged (folder.path, "name.vrop", text.data(), text.size());
                const auto claim = staged.claim ("name.vrop", method);
                return claim == UserFiles::Claim::moved ? text : claim == UserFiles::Claim::nameTaken ? std::string ("taken") : std::string ("failed");
            };
        };

        ChildrenInRounds claimants ({ claimant ("first"), claimant ("second") });
        ASSERT_TRUE (claimants.started (2));

        // The loop stops early once any expectation has failed, so one fault does not repeat for
        // 100 rounds.
        for (int round = 0; round < rounds && ! HasFailure(); ++round)
        {
            SCOPED_TRACE (round);
            // The name is freed before each round; removing a path that is not there returns false
            // and does not throw.
            std::filesystem::remove (folder.child ("name.vrop"));

            const auto results = claimants.runRound();
            ASSERT_TRUE (results.has_value());

            const std::multiset<std::string> outputs (results->begin(), results->end());
            const auto winner = folder.read ("name.vrop");
            EXPECT_TRUE (winner == "first" || winner == "second") << winner;
            // The results must be exactly the winner's text plus "taken"; two winners or a
            // "failed" do not match.
            EXPECT_EQ (outputs, (std::multiset<std::string> { winner, "taken" }));
            // Only name.vrop remains, so the losing claimant's temporary file was removed.
            EXPECT_EQ (folder.entries(), (std::set<std::string> { "name.vrop" })) << "the other's temporary file is gone";
        }
    }
}
