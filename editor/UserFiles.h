#pragma once

#include <cstddef>
#include <string>
#include <vector>

/** The rules for files in folders the user owns, in one place.

    Names are bytes. A folder may hold any name the file system allows, well-formed UTF-8 or
    not, and JUCE's own listing builds a juce::String from each name as if it were valid
    UTF-8: an overlong form there overflows the string's buffer. So folders are listed here
    with opendir and readdir, files are opened by the bytes of their paths, and a name
    reaches JUCE only once the caller has made it well-formed.

    Writes are whole or not at all. A file is written to a temporary file in the target's
    folder, every write's result checked, synced and measured before it is moved into place;
    on any failure the temporary file is removed and the caller is told. A name another
    process may take at the same moment is claimed atomically, never by looking first and
    writing later.

    Paths and names here are std::string holding the file system's bytes. Plain POSIX calls,
    synchronous; nothing here may run on the audio thread. */
namespace UserFiles
{
    /** The folder's path and the name joined by one separator. */
    std::string childPath (const std::string& folder, const std::string& name);

    /** The names of the folder's entries that match the wildcard and are not folders, in the
        order the system lists them: JUCE's rules for a listing of files, not recursive,
        hidden ones included. The wildcard is matched as fnmatch does without regard to
        letter case ("*.vrop" also takes "X.VROP"); names made only of dots are left out; an
        entry counts as a folder only when stat succeeds (links followed) and says so, so a
        dangling link is a file. Empty when the folder cannot be read. */
    std::vector<std::string> listFiles (const std::string& folder, const char* wildcard);

    /** True when JUCE's own listing of the folder (juce::File::findChildFiles,
        juce::RangedDirectoryIterator, and so JUCE's file browser) stays inside its strings:
        when no name there, of a file or a folder, holds more bytes than JUCE's UTF-8 reader
        counts for it. JUCE sizes each name's string by that count and then copies the name's
        bytes, so an overlong form (three bytes for a '/', "\xC0\x80" for a zero that ends the
        count) writes past the string. A name that is merely not UTF-8 (Latin-1, say) is
        shown garbled but does no harm. True too when the folder cannot be read. */
    bool juceListsSafely (const std::string& folder);

    /** The whole content of the file at the path when it is a regular file (a link is
        followed) of at most maxBytes; false, with out cleared, otherwise or when a read
        fails. A pipe or a device is refused without being read or waited on. */
    bool readRegularFile (const std::string& path, size_t maxBytes, std::string& out);

    /** What an exclusive move did. */
    enum class Claim
    {
        moved,     // the file now has the name
        nameTaken, // something had the name already; nothing changed
        failed     // the move could not be made; nothing changed
    };

    /** The ways a name is claimed, in the order they are tried: a file system that refuses
        one makes the next one be tried. */
    enum class ClaimMethod
    {
        renameNoReplace, // renameat2 with RENAME_NOREPLACE
        hardLink,        // link to the name, then remove the old name
        placeholder      // create the name with O_EXCL, then rename over it
    };

    /** Moves the file at the path `from` to `to`, only if nothing has that name at the moment
        of the move. Starts with the given method and goes on to the next when the file system
        supports none of it. */
    Claim moveExclusively (const std::string& from, const std::string& to, ClaimMethod first = ClaimMethod::renameNoReplace);

    //==============================================================================
    /** The whole text of a file to be, written to a new temporary file in its folder and
        checked: created exclusively, every byte written (interrupted and short writes
        continued), synced, its size on disk measured. isReady() says whether all of that
        worked. The temporary file is then moved into place under one name or another;
        until it is, and on every failure, the object removes it when it goes.

        The temporary file is named after the target as "<name>_temp<hex>.<extension>". */
    class StagedFile
    {
    public:
        StagedFile (const std::string& folder, const std::string& targetName, const void* data, size_t size);
        ~StagedFile();

        StagedFile (const StagedFile&) = delete;
        StagedFile& operator= (const StagedFile&) = delete;

        /** True when the whole text is in the temporary file and it has not been moved yet. */
        bool isReady() const noexcept { return ! temporary.empty(); }

        /** Moves the file over the folder's entry of that name, replacing it. False, with the
            entry as it was, when it is not ready or the move fails. */
        bool replace (const std::string& name);

        /** Moves the file to that name in the folder only if the name is free at that moment
            (moveExclusively). nameTaken leaves the file ready for another name. */
        Claim claim (const std::string& name, ClaimMethod first = ClaimMethod::renameNoReplace);

        /** The temporary file's path while it is ready, else empty. */
        const std::string& temporaryPath() const noexcept { return temporary; }

    private:
        void moved();

        std::string folder, temporary;
    };
} // namespace UserFiles
