#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnel::test
{
    /** Forked children, one per body, that run their body once per round: each round
        releases all of them at the same moment and collects the text each body returns.
        Forking once and running many rounds keeps a race of many rounds quick, also under
        the sanitizers, where a fork is slow.

        A child of a process with JUCE's threads running must do plain file work only: no
        messages, no timers, no windows (the message queue and the display connection are
        shared with the parent). Children leave with _exit, running no destructor or exit
        handler of this process. */
    class ChildrenInRounds
    {
    public:
        explicit ChildrenInRounds (const std::vector<std::function<std::string()>>& bodies)
        {
            for (const auto& body : bodies)
            {
                // A socket rather than a pipe: writing to a child that has died then fails
                // instead of raising SIGPIPE.
                int ends[2];

                if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                    return;

                const pid_t pid = ::fork();

                if (pid == 0)
                {
                    // Only this child's own end stays open in it.
                    for (const auto& c : children)
                        ::close (c.socket);

                    ::close (ends[0]);
                    serve (ends[1], body);
                }

                ::close (ends[1]);

                if (pid < 0)
                {
                    ::close (ends[0]);
                    return;
                }

                children.push_back ({ pid, ends[0] });
            }
        }

        ~ChildrenInRounds()
        {
            // A closed socket ends a child.
            for (const auto& c : children)
            {
                ::close (c.socket);

                int status = 0;
                while (::waitpid (c.pid, &status, 0) < 0 && errno == EINTR)
                {
                }
            }
        }

        ChildrenInRounds (const ChildrenInRounds&) = delete;
        ChildrenInRounds& operator= (const ChildrenInRounds&) = delete;

        /** True when every body has its child. */
        bool started (size_t expected) const noexcept { return children.size() == expected; }

        /** Releases every child for one round and returns what each body returned, in the
            order of the bodies; nothing when a child has died. */
        std::optional<std::vector<std::string>> runRound()
        {
            const char go = 1;

            for (const auto& c : children)
                if (! writeAll (c.socket, &go, 1))
                    return {};

            std::vector<std::string> results;

            for (const auto& c : children)
            {
                std::uint32_t size = 0;
                std::string text;

                if (! readAll (c.socket, &size, sizeof (size)))
                    return {};

                text.resize (size);

                if (! readAll (c.socket, text.data(), size))
                    return {};

                results.push_back (std::move (text));
            }

            return results;
        }

    private:
        struct Child
        {
            pid_t pid;
            int socket;
        };

        /** A child's life: a round for each byte from the parent, until the parent closes. */
        [[noreturn]] static void serve (int socket, const std::function<std::string()>& body)
        {
            char go;

            while (readAll (socket, &go, 1))
            {
                const auto text = body();
                const auto size = (std::uint32_t) text.size();

                if (! writeAll (socket, &size, sizeof (size)) || ! writeAll (socket, text.data(), text.size()))
                    break;
            }

            ::_exit (0);
        }

        static bool writeAll (int fd, const void* data, size_t size)
        {
            for (size_t done = 0; done < size;)
            {
                const auto n = ::send (fd, static_cast<const char*> (data) + done, size - done, MSG_NOSIGNAL);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    return false;

                done += (size_t) n;
            }

            return true;
        }

        static bool readAll (int fd, void* data, size_t size)
        {
            for (size_t done = 0; done < size;)
            {
                const auto n = ::read (fd, static_cast<char*> (data) + done, size - done);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    return false;

                done += (size_t) n;
            }

            return true;
        }

        std::vector<Child> children;
    };

    /** Runs the body once in a forked child (see ChildrenInRounds); nothing when the child
        could not be started or died. */
    inline std::optional<std::string> runInChild (const std::function<std::string()>& body)
    {
        ChildrenInRounds child ({ body });

        if (! child.started (1))
            return {};

        const auto results = child.runRound();
        return results.has_value() ? std::optional<std::string> (results->front()) : std::nullopt;
    }
} // namespace varnel::test
