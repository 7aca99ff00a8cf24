#pragma once

#include "ClapExtensionsExtra.h"

#include <clap/host.h>

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <mutex>
#include <vector>

namespace varnel::clap
{

/** Runs JUCE's message loop inside the host's main-thread reactor.

    JUCE on Linux services everything (posted messages, timers, the X11 connection) through a
    small set of file descriptors. The host has one reactor for the whole process, but every
    plug-in instance talks to it through its own host object, so the descriptors are registered
    through the first instance whose host offers clap.posix-fd-support, and move on to the next
    one when that instance goes away. JUCE reports changes to its set of descriptors (the X11
    connection appears when the first window opens); they are passed on to the host.

    One object lives from the module's first init to its last deinit. All member functions
    except fdCallbacksChanged run on the host's main thread.
*/
class HostEventLoop final : private juce::LinuxEventLoopInternal::Listener
{
public:
    HostEventLoop();
    ~HostEventLoop() override;

    /** Offers an instance's host reactor. Hosts without clap.posix-fd-support are not kept. */
    void attach (const clap_host_t* host);

    /** Withdraws a host reactor; its descriptors move to the next attached host, if any. */
    void detach (const clap_host_t* host);

    /** Whether this host's reactor was taken and JUCE's descriptors are registered with the
        reactor in use: then the host's main thread runs JUCE's message loop. */
    bool servesHost (const clap_host_t* host) const;

    /** Registers and unregisters descriptors until the host's set equals JUCE's. */
    void synchronise();

    /** JUCE's reaction to a ready descriptor, then one call of every descriptor's callback:
        events Xlib has already read into its own queue leave nothing on the connection to
        report them. */
    static void handleReadyFd (int fd);

    /** Runs every message and timer callback that is ready, and every descriptor's callback
        once; for the host's periodic tick. */
    static void dispatchPendingMessages();

    /** Makes the calling thread (the host's main thread) JUCE's message thread. */
    static void adoptCallingThreadAsMessageThread();

private:
    void fdCallbacksChanged() override;
    void unregisterAll();

    struct Reactor
    {
        const clap_host_t* host = nullptr;
        const clap_host_posix_fd_support_t* fdSupport = nullptr;
    };

    mutable std::mutex lock;
    std::vector<Reactor> reactors;     // attached hosts, the first one in use
    std::vector<int> registeredFds;    // what the host in use holds for us

    JUCE_DECLARE_NON_COPYABLE (HostEventLoop)
};

} // namespace varnel::clap
