#include "UserFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFiles
{
    namespace
    {
        // As JUCE creates files: read and write for the owner, read for the others, less
        // whatever the process's umask takes away.
        constexpr mode_t newFileMode = 0644;

        // Names tried for a temporary file before giving up; a clash needs another process
        // drawing the same 32 bits at the same moment.
        constexpr int temporaryNameAttempts = 16;

        /** The name split as JUCE splits a file name: the extension from the last dot on,
            when there is one; a leading dot alone starts no extension for the stem. */
        std::pair<std::string, std::string> stemAndExtension (const std::string& name)
        {
            const auto dot = name.rfind ('.');

            if (dot == std::string::npos)
                return { name, {} };

            return { dot > 0 ? name.substr (0, dot) : name, name.substr (dot) };
        }

        /** Up to eight hex digits, different for every call in this process (a count) and
            from those of other processes (the process id, and the clock for a process that
            reuses an id), mixed so that the names do not run in sequence. */
        std::string temporarySuffix()
        {
            static std::atomic<std::uint64_t> calls { 0 };

            auto x = ((std::uint64_t) ::getpid() << 32) ^ calls++ ^ (std::uint64_t) std::chrono::steady_clock::now().time_since_epoch().count();
            x += 0x9E3779B97F4A7C15ull;
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            x ^= x >> 31;

            char text[9];
            std::snprintf (text, sizeof (text), "%x", (unsigned int) x);
            return text;
        }

        /** Writes all the bytes, going on after interrupted and short writes. */
        bool writeAll (int fd, const void* data, size_t size)
        {
            const auto* next = static_cast<const char*> (data);

            while (size > 0)
            {
                const auto written = ::write (fd, next, size);

                if (written < 0 && errno == EINTR)
                    continue;

                // A file-size limit or a full disk: -1 (EFBIG, ENOSPC, EDQUOT), or 0 bytes.
                if (written <= 0)
                    return false;

                next += written;
                size -= (size_t) written;
            }

            return true;
        }

        bool syncFile (int fd)
        {
            int result;

            do
                result = ::fsync (fd);
            while (result != 0 && errno == EINTR);

            return result == 0;
        }

        /** Makes a completed move last through a power failure. Not every file system can
            sync a folder, and the move has been made either way, so the result is not used. */
        void syncFolder (const std::string& folder)
        {
            const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (fd >= 0)
            {
                syncFile (fd);
                ::close (fd);
            }
        }

        bool lacksExclusiveRename (int error)
        {
            return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
        }

        bool lacksHardLinks (int error)
        {
            return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
        }
    } // namespace

    std::string childPath (const std::string& folder, const std::string& name)
    {
        if (! folder.empty() && folder.back() == '/')
            return folder + name;

        return folder + "/" + name;
    }

    std::vector<std::string> listFiles (const std::string& folder, const char* wildcard)
    {
        std::vector<std::string> names;
        DIR* const dir = ::opendir (folder.c_str());

        if (dir == nullptr)
            return names;

        // A read error ends the listing, as it ends JUCE's.
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);

            if (::fnmatch (wildcard, entry->d_name, FNM_CASEFOLD) != 0 || name.find_first_not_of ('.') == std::string::npos)
                continue;

            struct stat info;

            if (::stat (childPath (folder, name).c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                continue;

            names.push_back (name);
        }

        ::closedir (dir);
        return names;
    }

    bool juceListsSafely (const std::string& folder)
    {
        DIR* const dir = ::opendir (folder.c_str());

        if (dir == nullptr)
            return true;

        bool safe = true;

        // The count JUCE makes before it allocates: its reader only reads the bytes, up to the
        // name's end or the first character it decodes as zero, and no string is made.
        while (const auto* entry = ::readdir (dir))
            if (juce::CharPointer_UTF8::getBytesRequiredFor (juce::CharPointer_UTF8 (entry->d_name)) < std::strlen (entry->d_name))
                safe = false;

        ::closedir (dir);
        return safe;
    }

    bool readRegularFile (const std::string& path, size_t maxBytes, std::string& out)
    {
        out.clear();

        // Without O_NONBLOCK, opening a pipe would wait for a writer; the type is checked on
        // what was opened, so nothing can swap the file in between.
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

        if (fd < 0)
            return false;

        struct stat info;
        bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (unsigned long long) info.st_size <= maxBytes;

        if (ok)
        {
            out.reserve ((size_t) info.st_size);
            char buffer[16384];

            // Up to one byte past the limit, so a file that has grown since it was measured is
            // still refused.
            while (out.size() <= maxBytes)
            {
                const auto got = ::read (fd, buffer, sizeof (buffer));

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                {
                    ok = got == 0;
                    break;
                }

                out.append (buffer, (size_t) got);
            }

            ok = ok && out.size() <= maxBytes;
        }

        ::close (fd);

        if (! ok)
            out.clear();

        return ok;
    }

    Claim moveExclusively (const std::string& from, const std::string& to, ClaimMethod first)
    {
        if (first == ClaimMethod::renameNoReplace)
        {
            if (::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
                return Claim::moved;

            if (errno == EEXIST)
                return Claim::nameTaken;

            if (! lacksExclusiveRename (errno))
                return Claim::failed;

            first = ClaimMethod::hardLink;
        }

        if (first == ClaimMethod::hardLink)
        {
            if (::link (from.c_str(), to.c_str()) == 0)
            {
                // The file has its name now; should the old name stay, it is one more name
                // for the same, complete file.
                ::unlink (from.c_str());
                return Claim::moved;
            }

            if (errno == EEXIST)
                return Claim::nameTaken;

            if (! lacksHardLinks (errno))
                return Claim::failed;
        }

        // The name is taken with an empty file first: O_EXCL makes that atomic, and no other
        // saver takes an empty file for a copy of its preset. Then the file moves over it.
        const int fd = ::open (to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, newFileMode);

        if (fd < 0)
            return errno == EEXIST ? Claim::nameTaken : Claim::failed;

        ::close (fd);

        if (::rename (from.c_str(), to.c_str()) == 0)
            return Claim::moved;

        ::unlink (to.c_str());
        return Claim::failed;
    }

    //==============================================================================
    StagedFile::StagedFile (const std::string& folderPath, const std::string& targetName, const void* data, size_t size)
        : folder (folderPath)
    {
        const auto [stem, extension] = stemAndExtension (targetName);
        int fd = -1;
        std::string path;

        for (int i = 0; i < temporaryNameAttempts && fd < 0; ++i)
        {
            path = childPath (folder, stem + "_temp" + temporarySuffix() + extension);
            fd = ::open (path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, newFileMode);

            if (fd < 0 && errno != EEXIST)
                return;
        }

        if (fd < 0)
            return;

        struct stat info;
        bool ok = writeAll (fd, data, size) && syncFile (fd) && ::fstat (fd, &info) == 0 && (unsigned long long) info.st_size == size;

        // On Linux the descriptor is gone after close whatever it returns; an error there
        // (a network file system reporting a failed write late) fails the file.
        ok = ::close (fd) == 0 && ok;

        if (ok)
            temporary = path;
        else
            ::unlink (path.c_str());
    }

    StagedFile::~StagedFile()
    {
        if (isReady())
            ::unlink (temporary.c_str());
    }

    bool StagedFile::replace (const std::string& name)
    {
        if (! isReady() || ::rename (temporary.c_str(), childPath (folder, name).c_str()) != 0)
            return false;

        moved();
        return true;
    }

    Claim StagedFile::claim (const std::string& name, ClaimMethod first)
    {
        if (! isReady())
            return Claim::failed;

        const auto result = moveExclusively (temporary, childPath (folder, name), first);

        if (result == Claim::moved)
            moved();

        return result;
    }

    void StagedFile::moved()
    {
        temporary.clear();
        syncFolder (folder);
    }
} // namespace UserFiles
