#pragma once

// A small CLAP host for the tests: it loads the built module with dlopen, as a host does, and
// speaks to it only through the CLAP ABI (the same headers the module is built against). It
// links neither JUCE nor the plug-in's code.

#include "ClapExtensionsExtra.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clap_test
{

//==============================================================================
/** The module, loaded once per test process and never unloaded (as most hosts do). */
const clap_plugin_entry_t& moduleEntry();

/** init on construction, deinit on destruction: each test runs between its own pair. */
class EntryScope
{
public:
    EntryScope();
    ~EntryScope();

    bool initialised() const noexcept { return ok; }
    const clap_plugin_factory_t* factory() const;

private:
    bool ok = false;
};

//==============================================================================
/** The host side of one plug-in instance: the clap_host_t it is created with and the host
    extensions a desktop host on Linux offers (params, gui, timer-support, posix-fd-support,
    thread-check, track-info), with counters and records for the tests. */
class TestHost
{
public:
    explicit TestHost (clap_version_t version = CLAP_VERSION);

    const clap_host_t* get() const noexcept { return &host; }

    /** The plug-in whose callbacks the reactor and timers call. */
    void setPlugin (const clap_plugin_t* p) noexcept { plugin = p; }

    /** Runs the main-thread loop for a while: ready descriptors, due timers and requested
        main-thread callbacks go to the plug-in. */
    void pump (std::chrono::milliseconds duration);

    /** Pumps until the condition holds or the time is up; returns the condition. */
    bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds (3));

    // Requests may come from the audio thread (a main-thread callback asked for in
    // stop_processing, say), so they are counted atomically.
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> callbackRequests { 0 };
    std::atomic<int> processRequests { 0 };
    std::atomic<int> restartRequests { 0 };
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

    /** One clap_host_params::rescan call: its flags, whether it came on the main thread, and
        the values the host read back at once, as a host does (in parameter order). */
    struct Rescan
    {
        clap_param_rescan_flags flags = 0;
        bool onMainThread = false;
        std::vector<double> values;
    };

    /** The rescan calls so far (a plug-in could call from any thread, so they are kept under
        a lock). */
    std::vector<Rescan> rescans() const;

    bool offersExtensions = true;              // false: a bare host, without any extension
    bool offersParams = true;                  // false: every extension but clap.params
    std::map<int, clap_posix_fd_flags_t> fds;  // registered descriptors and the flags asked for
    std::map<clap_id, uint32_t> timers;        // registered timers and their periods
    std::string trackName = "Bass";
    bool offersTimerSupport = true;            // false: no clap.timer-support
    bool offersFdSupport = true;               // false: no clap.posix-fd-support
    bool acceptsResize = true;                 // the answer to every gui.request_resize

private:
    static TestHost& from (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }
    static const void* getExtension (const clap_host_t* h, const char* id);

    void recordRescan (clap_param_rescan_flags flags);

    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;
    mutable std::mutex rescanLock;
    std::vector<Rescan> rescanCalls;
    std::thread::id mainThread = std::this_thread::get_id();
    clap_id nextTimerId = 1;
    std::map<clap_id, std::chrono::steady_clock::time_point> timerDue;
};

//==============================================================================
/** A created and initialised plug-in with its typed extensions; destroyed with the object. */
class Plugin
{
public:
    Plugin (const EntryScope& entry, TestHost& host);
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    const clap_plugin_t* get() const noexcept { return plugin; }
    const clap_plugin_t* operator->() const noexcept { return plugin; }
    bool isValid() const noexcept { return plugin != nullptr; }

    /** Destroys the instance now (the test wants to see what happens then). */
    void destroy();

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t> (CLAP_EXT_PARAMS); }
    const clap_plugin_state_t* state() const { return extension<clap_plugin_state_t> (CLAP_EXT_STATE); }
    const clap_plugin_gui_t* gui() const { return extension<clap_plugin_gui_t> (CLAP_EXT_GUI); }
    const clap_plugin_audio_ports_t* audioPorts() const { return extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS); }

    /** The value of the parameter, or NaN when the plug-in does not know the id. */
    double value (clap_id id) const;

    /** Sets values as a host does when the plug-in is not processing: through params.flush. */
    void flushValues (const std::vector<std::pair<clap_id, double>>& values) const;

    /** All nine values, in parameter order. */
    std::vector<double> allValues() const;

private:
    const clap_plugin_t* plugin = nullptr;
};

//==============================================================================
/** Input events as a host builds them: parameter values, or raw events of any type. */
class InputEvents
{
public:
    InputEvents();

    void addValue (clap_id id, double value, uint32_t time = 0);
    void addRaw (const clap_event_header_t& header);

    const clap_input_events_t* get() const noexcept { return &list; }

private:
    std::vector<std::vector<unsigned char>> events;
    clap_input_events_t list {};
};

/** What the plug-in pushed: type, parameter and value (for value events). */
struct RecordedEvent
{
    uint16_t type = 0;
    clap_id paramId = CLAP_INVALID_ID;
    double value = 0.0;
};

class OutputEvents
{
public:
    OutputEvents();

    const clap_output_events_t* get() const noexcept { return &list; }

    std::vector<RecordedEvent> events;
    int refuseAfter = -1; // pushes beyond this many are refused (-1: never)

private:
    clap_output_events_t list {};
};

//==============================================================================
/** Host streams: the writer takes at most `chunk` bytes per call and can fail after a number
    of bytes; the reader hands over at most `chunk` bytes per call and can fail after some. */
class WriteStream
{
public:
    explicit WriteStream (size_t chunk = SIZE_MAX, int64_t failAfterBytes = -1);
    const clap_ostream_t* get() const noexcept { return &stream; }

    std::vector<unsigned char> bytes;

private:
    size_t chunk;
    int64_t failAfter;
    clap_ostream_t stream {};
};

class ReadStream
{
public:
    explicit ReadStream (std::vector<unsigned char> data, size_t chunk = SIZE_MAX, int64_t failAfterBytes = -1);
    const clap_istream_t* get() const noexcept { return &stream; }

    int reads = 0;

private:
    std::vector<unsigned char> data;
    size_t position = 0;
    size_t chunk;
    int64_t failAfter;
    clap_istream_t stream {};
};

/** Saves the plug-in's state into memory; empty when saving failed. */
std::vector<unsigned char> saveState (const Plugin& plugin, size_t chunk = SIZE_MAX);

//==============================================================================
/** Stereo host buffers around a block, in place or with separate input and output, with
    guard samples after the end of every channel to catch writes beyond the frame count. */
class AudioBlock
{
public:
    AudioBlock (uint32_t frames, bool inPlace, uint32_t channels = 2);

    float* input (uint32_t ch) noexcept { return inputs[ch].data(); }
    float* output (uint32_t ch) noexcept { return inPlace ? inputs[ch].data() : outputs[ch].data(); }

    /** Fills the input with a sine of the given frequency and amplitude (both channels). */
    void fillSine (double frequency, double sampleRate, float amplitude, uint64_t startFrame = 0);

    /** Runs one process call. */
    clap_process_status process (const Plugin& plugin, const InputEvents* in = nullptr, OutputEvents* out = nullptr,
                                 int64_t steadyTime = 0);

    bool guardsIntact() const;
    bool outputIsFinite();
    double outputRms (uint32_t ch, uint32_t from, uint32_t to);

    const uint32_t frames;
    const bool inPlace;

private:
    static constexpr uint32_t guard = 64;
    static constexpr float guardValue = 12345.0f;

    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float*> inPtrs, outPtrs;
    clap_audio_buffer_t inBuffer {}, outBuffer {};
};

//==============================================================================
/** Host buffers that all lie in one piece of memory, each channel at an offset of its own
    (in frames), so that inputs and outputs overlap as a host may lay them out: crossed, in
    part, or one buffer in several places. Guard samples after the furthest channel catch
    writes beyond the frame count. */
class OverlappingBlock
{
public:
    OverlappingBlock (uint32_t frames, std::vector<size_t> inputOffsets, std::vector<size_t> outputOffsets);

    float* input (uint32_t ch) noexcept { return inPtrs[ch]; }
    const float* output (uint32_t ch) const noexcept { return outPtrs[ch]; }

    /** Runs one process call with these buffers. */
    clap_process_status process (const Plugin& plugin);

    bool guardsIntact() const;

    const uint32_t frames;

private:
    static constexpr uint32_t guard = 64;
    static constexpr float guardValue = 12345.0f;

    std::vector<float> memory;
    size_t used = 0;
    std::vector<float*> inPtrs, outPtrs;
    clap_audio_buffer_t inBuffer {}, outBuffer {};
};

//==============================================================================
/** JUCE's String::hashCode of an ASCII ID: h = 31 h + c over the characters, 32 bits. The
    host derives its expectation of the parameter ids independently of the plug-in. */
clap_id idForParameter (const char* parameterId);

/** The nine parameter IDs in the processor's order. */
const std::vector<std::string>& parameterIds();

} // namespace clap_test
