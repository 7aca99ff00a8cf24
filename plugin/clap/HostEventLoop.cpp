#include "HostEventLoop.h"

#include <algorithm>

namespace juce
{
// Defined by juce_events on Linux; JUCE's own plug-in clients declare it the same way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace varnel::clap
{

HostEventLoop::HostEventLoop()
{
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
}

HostEventLoop::~HostEventLoop()
{
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

    const std::lock_guard<std::mutex> guard (lock);
    unregisterAll();
    reactors.clear();
}

void HostEventLoop::attach (const clap_host_t* host)
{
    if (host == nullptr || host->get_extension == nullptr)
        return;

    const auto* fdSupport = static_cast<const clap_host_posix_fd_support_t*> (
        host->get_extension (host, CLAP_EXT_POSIX_FD_SUPPORT));

    if (fdSupport == nullptr || fdSupport->register_fd == nullptr || fdSupport->unregister_fd == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        reactors.push_back ({ host, fdSupport });
    }

    synchronise();
}

void HostEventLoop::detach (const clap_host_t* host)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = std::find_if (reactors.begin(), reactors.end(), [host] (const Reactor& r) { return r.host == host; });

        if (found == reactors.end())
            return;

        if (found == reactors.begin())
            unregisterAll();

        reactors.erase (found);
    }

    synchronise();
}

bool HostEventLoop::servesHost (const clap_host_t* host) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto offered = std::any_of (reactors.begin(), reactors.end(), [host] (const Reactor& r) { return r.host == host; });
    return offered && ! registeredFds.empty();
}

void HostEventLoop::synchronise()
{
    const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

    const std::lock_guard<std::mutex> guard (lock);

    if (reactors.empty())
        return;

    const auto& reactor = reactors.front();

    for (auto it = registeredFds.begin(); it != registeredFds.end();)
    {
        if (std::find (wanted.begin(), wanted.end(), *it) == wanted.end())
        {
            reactor.fdSupport->unregister_fd (reactor.host, *it);
            it = registeredFds.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (const auto fd : wanted)
    {
        if (std::find (registeredFds.begin(), registeredFds.end(), fd) != registeredFds.end())
            continue;

        // JUCE only ever waits for input on its descriptors.
        if (reactor.fdSupport->register_fd (reactor.host, fd, CLAP_POSIX_FD_READ))
            registeredFds.push_back (fd);
    }
}

void HostEventLoop::unregisterAll()
{
    if (! reactors.empty())
    {
        const auto& reactor = reactors.front();

        for (const auto fd : registeredFds)
            reactor.fdSupport->unregister_fd (reactor.host, fd);
    }

    registeredFds.clear();
}

void HostEventLoop::fdCallbacksChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        synchronise();
        return;
    }

    // The host reactor may only be changed on the main thread: ask for a main-thread call,
    // whose handler synchronises.
    const clap_host_t* host = nullptr;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! reactors.empty())
            host = reactors.front().host;
    }

    if (host != nullptr && host->request_callback != nullptr)
        host->request_callback (host);
}

namespace
{
    /** Runs the callback of each of JUCE's descriptors once, ready or not. Xlib reads events
        into a queue of its own whenever it waits for a reply (a repaint's round trip, a
        pointer query in a timer callback), and the connection then has nothing left to read:
        neither the host's reactor nor a poll reports those events until the server sends
        something new, so a click could wait for the next mouse move. JUCE's callbacks return
        at once when nothing is waiting (the X11 one takes only what Xlib holds, the message
        queue's only what was posted), so one more round after any work is cheap. */
    void runEveryDescriptorCallback()
    {
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }
} // namespace

void HostEventLoop::handleReadyFd (int fd)
{
    adoptCallingThreadAsMessageThread();
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    runEveryDescriptorCallback();
}

void HostEventLoop::dispatchPendingMessages()
{
    adoptCallingThreadAsMessageThread();

    // Bounded, so that a callback which keeps posting messages cannot hold the host's main
    // thread for ever; whatever is left waits for the next tick or descriptor.
    constexpr int maxDispatchesPerTick = 256;

    for (int i = 0; i < maxDispatchesPerTick; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;

    runEveryDescriptorCallback();
}

void HostEventLoop::adoptCallingThreadAsMessageThread()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

} // namespace varnel::clap
