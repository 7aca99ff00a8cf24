/*
 * Implements the test host's side of the CLAP ABI. It resolves the module's clap_entry, brackets
 * each test with init and deinit, and builds a clap_host_t whose callbacks find their TestHost
 * again through host_data. Plugin creates and initialises an instance from the factory and hands
 * it to the host, so that pump can deliver main-thread callbacks, ready descriptors and due timers
 * to it. Event lists, streams and audio blocks wrap their own memory in CLAP's C structs by
 * storing `this` or pointers into their members, so a copy would keep pointing at the original
 * object. Guard samples after each buffer catch writes past frames_count.
 */
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace clap_test
{

//==============================================================================
#if VARNEL_CLAP_IN_PROCESS
// The wrapper tests link the wrapper's objects into the test binary itself.
const clap_plugin_entry_t& moduleEntry()
{
    // The entry is linked into the test binary here, so no library is loaded.
    return clap_entry;
}
#else
const clap_plugin_entry_t& moduleEntry()
{
    // A function-local static runs the lambda once; if it throws, the static stays uninitialised
    // and the next call tries dlopen again. The handle is never closed, so the entry pointer stays
    // valid for the whole process.
    static const clap_plugin_entry_t* entry = []
    {
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not in the
        // middle of a test; RTLD_LOCAL keeps the module's symbols out of the global namespace.
        void* handle = dlopen (VARNEL_CLAP_MODULE, RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            throw std::runtime_error (std::string ("dlopen failed: ") + dlerror());

        auto* symbol = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));

        if (symbol == nullptr)
            throw std::runtime_error ("the module exports no clap_entry");

        return symbol;
    }();

    return *entry;
}
#endif

EntryScope::EntryScope()
{
    // The result is kept so that the destructor calls deinit only after an init that succeeded;
    // tests see a failure through initialised().
    ok = moduleEntry().init (VARNEL_CLAP_MODULE);
}

EntryScope::~EntryScope()
{
    if (ok)
        moduleEntry().deinit();
}

const clap_plugin_factory_t* EntryScope::factory() const
{
    // Queried on each call; a null result makes Plugin stay invalid.
    return static_cast<const clap_plugin_factory_t*> (moduleEntry().get_factory (CLAP_PLUGIN_FACTORY_ID));
}

//==============================================================================
TestHost::TestHost (clap_version_t version)
{
    host.clap_version = version;
    // from() casts host_data back to this object, so a TestHost must stay at its address for as
    // long as the plug-in holds the clap_host_t.
    host.host_data = this;
    host.name = "Varnel test host";
    host.vendor = "Brenvik";
    host.url = "";
    host.version = "1.0";
    host.get_extension = getExtension;
    // These three only count; pump consumes callbackRequests by calling on_main_thread.
    host.request_restart = [] (const clap_host_t* h) { ++from (h).restartRequests; };
    host.request_process = [] (const clap_host_t* h) { ++from (h).processRequests; };
    host.request_callback = [] (const clap_host_t* h) { ++from (h).callbackRequests; };
}

const void* TestHost::getExtension (const clap_host_t* h, const char* id)
{
    // The extension tables are statics shared by every TestHost; each callback reaches its own
    // host through from(h), so per-host state stays separate. Here rescan is recorded, clear is
    // ignored and request_flush is counted.
    static const clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags flags) { from (h).recordRescan (flags); },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h) { ++from (h).flushRequests; },
    };

    // In order: resize hints ignored, request_resize recorded and answered with acceptsResize,
    // request_show and request_hide refused, closed ignored.
    static const clap_host_gui_t gui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, uint32_t width, uint32_t height)
        {
            from (h).resizeRequests.emplace_back (width, height);
            return from (h).acceptsResize;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {},
    };

    static const clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, uint32_t period, clap_id* id)
        {
            auto& self = from (h);

            // Registration is accepted only on the thread that built the TestHost, the thread pump
            // is meant to run on; a null id out-pointer is refused.
            if (id == nullptr || std::this_thread::get_id() != self.mainThread)
                return false;

            *id = self.nextTimerId++;
            // A period of 0 is raised to 1 ms, so each firing still moves the due time forward.
            self.timers[*id] = std::max<uint32_t> (period, 1);
            // Due at once, so the next pump pass fires the new timer.
            self.timerDue[*id] = std::chrono::steady_clock::now();
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        {
            auto& self = from (h);
            self.timerDue.erase (id);
            // True only when the id was registered; its due time goes too.
            return self.timers.erase (id) == 1;
        },
    };

    static const clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& self = from (h);

            // A descriptor registered already is refused; its flags change only through modify.
            if (std::this_thread::get_id() != self.mainThread || self.fds.count (fd) != 0)
                return false;

            self.fds[fd] = flags;
            return true;
        },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& self = from (h);
            const auto found = self.fds.find (fd);

            if (found == self.fds.end())
                return false;

            found->second = flags;
            return true;
        },
        [] (const clap_host_t* h, int fd) { return from (h).fds.erase (fd) == 1; },
    };

    // Main thread means the thread that built the host; every other thread counts as the audio
    // thread.
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { return std::this_thread::get_id() == from (h).mainThread; },
        [] (const clap_host_t* h) { return std::this_thread::get_id() != from (h).mainThread; },
    };

    static const clap_host_track_info_t trackInfo {
        [] (const clap_host_t* h, clap_track_info_t* info)
        {
            if (info == nullptr)
                return false;

            *info = {};
            info->flags = CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR;
            // snprintf cuts the name to fit the fixed array and always ends it with a NUL.
            std::snprintf (info->name, sizeof (info->name), "%s", from (h).trackName.c_str());
            info->color = { 255, 200, 40, 10 };
            return true;
        },
    };

    // A bare host answers null to every query. Gui, thread-check and track-info are offered
    // whenever extensions are; params, timer support and fd support also need their own flag.
    if (id == nullptr || ! from (h).offersExtensions)
        return nullptr;

    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0) return from (h).offersParams ? &params : nullptr;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0) return &gui;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0) return from (h).offersTimerSupport ? &timerSupport : nullptr;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return from (h).offersFdSupport ? &fdSupport : nullptr;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
    if (std::strcmp (id, CLAP_EXT_TRACK_INFO) == 0) return &trackInfo;

    return nullptr;
}

void TestHost::recordRescan (clap_param_rescan_flags flags)
{
    Rescan call;
    call.flags = flags;
    // Records whether the plug-in called rescan on the thread that owns the host.
    call.onMainThread = std::this_thread::get_id() == mainThread;

    // What a host does on a values rescan: read every value again.
    if (const auto* params = plugin != nullptr ? static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS)) : nullptr)
    {
        for (const auto& parameterId : parameterIds())
        {
            // Stays NaN when get_value does not write, so each read fills one slot and values line
            // up with parameterIds().
            double value = std::numeric_limits<double>::quiet_NaN();
            params->get_value (plugin, idForParameter (parameterId.c_str()), &value);
            call.values.push_back (value);
        }
    }

    // The lock covers only the push, so calls into the plug-in above are never made while holding
    // it.
    const std::lock_guard<std::mutex> lock (rescanLock);
    rescanCalls.push_back (std::move (call));
}

std::vector<TestHost::Rescan> TestHost::rescans() const
{
    const std::lock_guard<std::mutex> lock (rescanLock);
    // A copy taken under the lock, safe to read while other threads keep recording.
    return rescanCalls;
}

void TestHost::pump (std::chrono::milliseconds duration)
{
    // With do-while even a zero duration runs one pass.
    const auto end = std::chrono::steady_clock::now() + duration;

    do
    {
        if (plugin == nullptr)
            return;

        // exchange(0) takes every request counted so far at once: three request_callback calls
        // since the last pass lead to one on_main_thread call, and requests made during it count
        // toward the next pass.
        if (callbackRequests.exchange (0) > 0)
            plugin->on_main_thread (plugin);

        std::vector<pollfd> polled;

        // Only descriptors registered for reading are polled; other flags are stored but not
        // watched.
        for (const auto& [fd, flags] : fds)
            if ((flags & CLAP_POSIX_FD_READ) != 0)
                polled.push_back ({ fd, POLLIN, 0 });

        // poll waits at most 2 ms; with nothing to poll the pass sleeps 2 ms instead, so the loop
        // never spins.
        if (! polled.empty() && ::poll (polled.data(), (nfds_t) polled.size(), 2) > 0)
        {
            const auto* fdSupport = static_cast<const clap_plugin_posix_fd_support_t*> (
                plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));

            // The fds check skips a descriptor that an earlier on_fd in this same pass
            // unregistered.
            for (const auto& p : polled)
                if ((p.revents & POLLIN) != 0 && fdSupport != nullptr && fds.count (p.fd) != 0)
                    fdSupport->on_fd (plugin, p.fd, CLAP_POSIX_FD_READ);
        }
        else if (polled.empty())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        const auto now = std::chrono::steady_clock::now();
        const auto* timerSupport = static_cast<const clap_plugin_timer_support_t*> (
            plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));

        // Iterates over a copy because on_timer may register or unregister timers, which would
        // invalidate iteration over the live map.
        for (const auto& [id, period] : std::map<clap_id, uint32_t> (timers))
        {
            if (timerSupport != nullptr && now >= timerDue[id])
            {
                // The next due time is set before the call and counted from this pass's now, not
                // from the old due time, so a late pass fires a timer once, not in a burst to
                // catch up.
                timerDue[id] = now + std::chrono::milliseconds (period);
                timerSupport->on_timer (plugin, id);
            }
        }
    } while (std::chrono::steady_clock::now() < end);
}

bool TestHost::pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;

    // The condition is checked before any pumping, so one that already holds returns at once; the
    // loop can run up to one 5 ms pump past the timeout.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;

        pump (std::chrono::milliseconds (5));
    }

    return true;
}

//==============================================================================
Plugin::Plugin (const EntryScope& entry, TestHost& host)
{
    // Without a factory the instance stays null, isValid() is false and the host is not told of
    // it.
    const auto* factory = entry.factory();

    if (factory == nullptr)
        return;

    // The instance is always made from the factory's first descriptor.
    plugin = factory->create_plugin (factory, host.get(), factory->get_plugin_descriptor (factory, 0)->id);

    // An instance whose init fails is destroyed at once, so a Plugin is either initialised or
    // null.
    if (plugin != nullptr && ! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
    }

    host.setPlugin (plugin);
}

Plugin::~Plugin()
{
    destroy();
}

void Plugin::destroy()
{
    if (plugin != nullptr)
        plugin->destroy (plugin);

    // Clearing the pointer makes a second destroy, such as the destructor's after an explicit one,
    // do nothing.
    plugin = nullptr;
}

double Plugin::value (clap_id id) const
{
    double v = 0.0;
    // The written value is used only when get_value reports success; otherwise NaN.
    return params()->get_value (plugin, id, &v) ? v : std::numeric_limits<double>::quiet_NaN();
}

void Plugin::flushValues (const std::vector<std::pair<clap_id, double>>& values) const
{
    InputEvents in;

    for (const auto& [id, v] : values)
        in.addValue (id, v);

    OutputEvents out;
    // Whatever the plug-in pushes to the output list is discarded with the local list.
    params()->flush (plugin, in.get(), out.get());
}

std::vector<double> Plugin::allValues() const
{
    std::vector<double> result;

    // The ids come from idForParameter, not from the plug-in, so a wrong id in the plug-in shows
    // up as NaN.
    for (const auto& id : parameterIds())
        result.push_back (value (idForParameter (id.c_str())));

    return result;
}

//==============================================================================
InputEvents::InputEvents()
{
    // The lambdas capture nothing, so they convert to the plain function pointers the C struct
    // needs; ctx brings back the object.
    list.ctx = this;
    list.size = [] (const clap_input_events_t* l) { return (uint32_t) static_cast<InputEvents*> (l->ctx)->events.size(); };
    list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
    {
        auto& events = static_cast<InputEvents*> (l->ctx)->events;
        // Each event is its own byte vector, whose buffer keeps its address when the outer vector
        // grows; an index out of range gets null.
        return index < events.size() ? reinterpret_cast<const clap_event_header_t*> (events[index].data()) : nullptr;
    };
}

void InputEvents::addValue (clap_id id, double value, uint32_t time)
{
    clap_event_param_value_t event {};
    // header.size spans the whole value event, so addRaw copies all of it and not just the header.
    event.header.size = sizeof (event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.param_id = id;
    // In CLAP, -1 for note id, port, channel and key is a wildcard: the value applies to every
    // voice.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    addRaw (event.header);
}

void InputEvents::addRaw (const clap_event_header_t& header)
{
    // Copies header.size bytes starting at the header, so the caller must pass a header that
    // begins an object at least that large.
    const auto* bytes = reinterpret_cast<const unsigned char*> (&header);
    events.emplace_back (bytes, bytes + header.size);
}

OutputEvents::OutputEvents()
{
    list.ctx = this;
    list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* header)
    {
        auto& self = *static_cast<OutputEvents*> (l->ctx);

        // With refuseAfter 2 the first two pushes are recorded and the third returns false; a null
        // header is always refused.
        if (header == nullptr || (self.refuseAfter >= 0 && (int) self.events.size() >= self.refuseAfter))
            return false;

        RecordedEvent recorded;
        recorded.type = header->type;

        // Events of other types keep only their type: paramId stays CLAP_INVALID_ID and value 0.
        if (header->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* event = reinterpret_cast<const clap_event_param_value_t*> (header);
            recorded.paramId = event->param_id;
            recorded.value = event->value;
        }
        else if (header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
        {
            recorded.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (header)->param_id;
        }

        self.events.push_back (recorded);
        return true;
    };
}

//==============================================================================
WriteStream::WriteStream (size_t chunkIn, int64_t failAfterBytes) : chunk (chunkIn), failAfter (failAfterBytes)
{
    stream.ctx = this;
    stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<WriteStream*> (s->ctx);

        // The check comes before the write, so a write that starts below the limit may carry past
        // it: with failAfter 10 and no chunk limit a 100-byte write is taken whole and only the
        // next one fails. failAfter 0 fails the first write.
        if (self.failAfter >= 0 && (int64_t) self.bytes.size() >= self.failAfter)
            return -1;

        // A write may be short: with chunk 3 a 10-byte write takes 3 bytes, and the caller must
        // call again for the rest.
        const auto count = (size_t) std::min<uint64_t> (size, self.chunk);
        const auto* bytes = static_cast<const unsigned char*> (buffer);
        self.bytes.insert (self.bytes.end(), bytes, bytes + count);
        return (int64_t) count;
    };
}

ReadStream::ReadStream (std::vector<unsigned char> dataIn, size_t chunkIn, int64_t failAfterBytes)
    : data (std::move (dataIn)), chunk (chunkIn), failAfter (failAfterBytes)
{
    stream.ctx = this;
    stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<ReadStream*> (s->ctx);
        // Every call counts, including failed ones and those at the end.
        ++self.reads;

        if (self.failAfter >= 0 && (int64_t) self.position >= self.failAfter)
            return -1;

        // At the end the count is 0, which a reader takes as end of stream: 10 bytes read with
        // chunk 4 come as 4, 4, 2, then 0.
        const auto count = (size_t) std::min<uint64_t> ({ size, (uint64_t) self.chunk, (uint64_t) (self.data.size() - self.position) });

        // An empty stream has no data pointer at all, and memcpy takes none, not even for 0 bytes.
        if (count > 0)
            std::memcpy (buffer, self.data.data() + self.position, count);
        self.position += count;
        return (int64_t) count;
    };
}

std::vector<unsigned char> saveState (const Plugin& plugin, size_t chunk)
{
    WriteStream stream (chunk);

    // A failed save and a save that wrote nothing both give an empty vector.
    if (! plugin.state()->save (plugin.get(), stream.get()))
        return {};

    return stream.bytes;
}

//==============================================================================
AudioBlock::AudioBlock (uint32_t framesIn, bool inPlaceIn, uint32_t channels)
    : frames (framesIn), inPlace (inPlaceIn)
{
    // Each channel holds frames plus guard samples, all set to guardValue, and then the first
    // frames are zeroed: with 256 frames, indices 256 to 319 hold 12345.
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        inputs.emplace_back (frames + guard, guardValue);
        outputs.emplace_back (frames + guard, guardValue);
        std::fill (inputs.back().begin(), inputs.back().begin() + frames, 0.0f);
        std::fill (outputs.back().begin(), outputs.back().begin() + frames, 0.0f);
    }

    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        inPtrs.push_back (inputs[ch].data());
        // In place, the output pointers are the input arrays; the separate output vectors stay
        // allocated but unused, their guards untouched.
        outPtrs.push_back (inPlace ? inputs[ch].data() : outputs[ch].data());
    }

    // The buffers point into this object's pointer vectors, so a copied AudioBlock would still
    // point into the original's.
    inBuffer.data32 = inPtrs.data();
    inBuffer.channel_count = channels;
    outBuffer.data32 = outPtrs.data();
    outBuffer.channel_count = channels;
}

void AudioBlock::fillSine (double frequency, double sampleRate, float amplitude, uint64_t startFrame)
{
    constexpr double twoPi = 6.283185307179586;

    for (auto& channel : inputs)
        for (uint32_t i = 0; i < frames; ++i)
            channel[i] = amplitude * (float) std::sin (twoPi * frequency * (double) (startFrame + i) / sampleRate);
}

clap_process_status AudioBlock::process (const Plugin& plugin, const InputEvents* in, OutputEvents* out, int64_t steadyTime)
{
    // Empty local lists stand in for null, so the plug-in always gets valid event lists that live
    // for the whole call.
    InputEvents noInput;
    OutputEvents noOutput;

    clap_process_t pr {};
    pr.steady_time = steadyTime;
    pr.frames_count = frames;
    pr.transport = nullptr;
    pr.audio_inputs = &inBuffer;
    pr.audio_outputs = &outBuffer;
    // One input port and one output port, each with the channel count from the constructor.
    pr.audio_inputs_count = 1;
    pr.audio_outputs_count = 1;
    pr.in_events = (in != nullptr ? in : &noInput)->get();
    pr.out_events = (out != nullptr ? out : &noOutput)->get();
    return plugin->process (plugin.get(), &pr);
}

bool AudioBlock::guardsIntact() const
{
    for (const auto* set : { &inputs, &outputs })
        for (const auto& channel : *set)
            for (uint32_t i = frames; i < frames + guard; ++i)
                if (channel[i] != guardValue)
                    return false;

    return true;
}

bool AudioBlock::outputIsFinite()
{
    for (uint32_t ch = 0; ch < outPtrs.size(); ++ch)
        for (uint32_t i = 0; i < frames; ++i)
            if (! std::isfinite (output (ch)[i]))
                return false;

    return true;
}

double AudioBlock::outputRms (uint32_t ch, uint32_t from, uint32_t to)
{
    double sum = 0.0;

    for (uint32_t i = from; i < to; ++i)
        sum += (double) output (ch)[i] * (double) output (ch)[i];

    // Covers [from, to); an empty range gives 0 instead of dividing by zero. Samples 1 and -1 give
    // an RMS of 1.
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

//==============================================================================
OverlappingBlock::OverlappingBlock (uint32_t framesIn, std::vector<size_t> inputOffsets, std::vector<size_t> outputOffsets)
    : frames (framesIn)
{
    // used is the furthest end of any channel: offsets 0 and 64 with 128 frames give 192.
    for (const auto* offsets : { &inputOffsets, &outputOffsets })
        for (const auto offset : *offsets)
            used = std::max (used, offset + frames);

    // Allocated once and never resized afterwards, so the channel pointers below stay valid.
    memory.assign (used + guard, guardValue);
    std::fill (memory.begin(), memory.begin() + (std::ptrdiff_t) used, 0.0f);

    for (const auto offset : inputOffsets)
        inPtrs.push_back (memory.data() + offset);

    for (const auto offset : outputOffsets)
        outPtrs.push_back (memory.data() + offset);

    inBuffer.data32 = inPtrs.data();
    inBuffer.channel_count = (uint32_t) inPtrs.size();
    outBuffer.data32 = outPtrs.data();
    outBuffer.channel_count = (uint32_t) outPtrs.size();
}

clap_process_status OverlappingBlock::process (const Plugin& plugin)
{
    InputEvents noInput;
    OutputEvents noOutput;

    clap_process_t pr {};
    // In CLAP a steady_time of -1 means none is available.
    pr.steady_time = -1;
    pr.frames_count = frames;
    pr.audio_inputs = &inBuffer;
    pr.audio_outputs = &outBuffer;
    pr.audio_inputs_count = 1;
    pr.audio_outputs_count = 1;
    pr.in_events = noInput.get();
    pr.out_events = noOutput.get();
    return plugin->process (plugin.get(), &pr);
}

bool OverlappingBlock::guardsIntact() const
{
    // Only the guard after used is checked; a write into memory between channels within used goes
    // unnoticed.
    return std::all_of (memory.begin() + (std::ptrdiff_t) used, memory.end(), [] (float s) { return s == guardValue; });
}

//==============================================================================
clap_id idForParameter (const char* parameterId)
{
    // Unsigned arithmetic wraps modulo 2^32: "ab" gives 31 × 97 + 98 = 3105.
    uint32_t hash = 0;

    for (const auto* c = parameterId; *c != 0; ++c)
        hash = 31u * hash + (uint32_t) (unsigned char) *c;

    return hash;
}

const std::vector<std::string>& parameterIds()
{
    // allValues and the rescan records follow this order, so it must stay the processor's.
    static const std::vector<std::string> ids { "cutoff", "resonance", "drive", "makeupGain", "core",
                                                "varnelColor", "mode", "slope", "oversampling" };
    return ids;
}

} // namespace clap_test
