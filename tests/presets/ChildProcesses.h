#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnel::test
{
    /** What a child process sent back, and how it ended. */
    struct ChildResult
    {
        std::string output;
        bool exitedNormally = false;
    };

    /** Runs each body in a forked child of its own. The children wait at one gate until all
        of them exist, start at the same moment, send back the text their body returns and
        leave with _exit, running no destructor or exit handler of this process. Returns what
        each sent, in the order of the bodies.

        A child of a process with JUCE's threads running must do plain file work only: no
        messages, no timers, no windows (the message queue and the display connection are
        shared with the parent). */
    inline std::vector<ChildResult> runInChildren (const std::vector<std::function<std::string()>>& bodies)
    {
        auto writeAll = [] (int fd, const std::string& text)
        {
            for (size_t done = 0; done < text.size();)
            {
                const auto n = ::write (fd, text.data() + done, text.size() - done);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    return;

                done += (size_t) n;
            }
        };

        int gate[2];

        if (::pipe (gate) != 0)
            return {};

        std::vector<pid_t> children;
        std::vector<int> outputs;

        for (const auto& body : bodies)
        {
            int output[2];

            if (::pipe (output) != 0)
                break;

            const pid_t pid = ::fork();

            if (pid == 0)
            {
                ::close (gate[1]);
                ::close (output[0]);

                // The gate opens when the parent closes its end: every child reads the end of
                // it at once.
                char byte;
                while (::read (gate[0], &byte, 1) < 0 && errno == EINTR)
                {
                }

                writeAll (output[1], body());
                ::_exit (0);
            }

            ::close (output[1]);

            if (pid < 0)
            {
                ::close (output[0]);
                break;
            }

            children.push_back (pid);
            outputs.push_back (output[0]);
        }

        ::close (gate[0]);
        ::close (gate[1]);

        std::vector<ChildResult> results (children.size());

        for (size_t i = 0; i < children.size(); ++i)
        {
            char buffer[4096];

            for (;;)
            {
                const auto n = ::read (outputs[i], buffer, sizeof (buffer));

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    break;

                results[i].output.append (buffer, (size_t) n);
            }

            ::close (outputs[i]);

            int status = 0;
            while (::waitpid (children[i], &status, 0) < 0 && errno == EINTR)
            {
            }

            results[i].exitedNormally = WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        return results;
    }

    /** Runs the body in one forked child (see runInChildren). */
    inline ChildResult runInChild (const std::function<std::string()>& body)
    {
        auto results = runInChildren ({ body });
        return results.empty() ? ChildResult() : results.front();
    }
} // namespace varnel::test
