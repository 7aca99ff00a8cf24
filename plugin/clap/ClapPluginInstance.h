#pragma once

#include "ClapExtensionsExtra.h"
#include "EmbeddedEditor.h"
#include "HostValueThreads.h"
#include "ParameterEventQueue.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace varnel::clap
{

class HostEventLoop;

/** The descriptor the factory lists and every instance carries. */
const clap_plugin_descriptor_t& pluginDescriptor();

/** One CLAP plug-in instance around one JUCE processor from createPluginFilter.

    Threads, as CLAP assigns them: the lifecycle, parameter queries, state, GUI, timer and
    descriptor callbacks come on the host's main thread, which is also JUCE's message thread;
    start/stop_processing, reset and process on the audio thread; flush on the audio thread
    while active, on the main thread otherwise. Calls made out of order are refused or ignored.

    Host parameter values reach the processor through the JUCE parameters. Changes the editor
    makes (gestures and values, on the message thread) go to the host as output events through
    a lock-free queue, read by the next process or flush call; values the host set itself are
    not sent back. After a state load the host is asked to rescan every value instead, and
    the editor's values still queued from before the load are dropped, keeping every gesture
    the host has heard begin paired with an end.
*/
class ClapPluginInstance final : private juce::AudioProcessorParameter::Listener
{
public:
    /** Returns null when the host is missing or speaks an incompatible CLAP version. */
    static ClapPluginInstance* create (const clap_host_t* host, HostEventLoop& eventLoop);

    ~ClapPluginInstance() override;

    const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

private:
    ClapPluginInstance (const clap_host_t* host, HostEventLoop& eventLoop);

    static ClapPluginInstance& from (const clap_plugin_t* p) noexcept;

    //==============================================================================
    // clap_plugin
    bool init();
    void destroy();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t& process) noexcept;
    const void* getExtension (const char* extensionId) const;
    void onMainThread();

    //==============================================================================
    // Parameters
    struct ParameterSlot
    {
        clap_id id = CLAP_INVALID_ID;
        juce::AudioProcessorParameter* parameter = nullptr;
    };

    juce::AudioProcessorParameter* findParameter (clap_id id) const noexcept;
    bool getParamInfo (uint32_t index, clap_param_info_t& info) const;
    bool getParamValue (clap_id id, double& value) const;
    bool paramValueToText (clap_id id, double value, char* display, uint32_t size) const;
    bool paramTextToValue (clap_id id, const char* display, double& value) const;
    void flushParams (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    void applyInputEvents (const clap_input_events_t* in) noexcept;
    void sendQueuedEvents (const clap_output_events_t* out) noexcept;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void queueForHost (const ParameterEvent& event);

    //==============================================================================
    // Audio
    uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    void renderBlock (const clap_process_t& process) noexcept;
    void renderThroughScratch (const clap_process_t& process, int numChannels) noexcept;

    /** Whether the output channels overlap each other or an input channel that is not their
        own in-place twin, over the block's frames. */
    static bool buffersOverlap (const clap_audio_buffer_t* in, const clap_audio_buffer_t& out, int numChannels, uint32_t numFrames) noexcept;

    //==============================================================================
    // State
    bool saveState (const clap_ostream_t* stream);
    bool loadState (const clap_istream_t* stream);

    /** Reads the whole stream and hands it to the processor under the state lock; false,
        with nothing changed, when the stream fails or does not hold the processor's state. */
    bool restoreState (const clap_istream_t& stream);

    //==============================================================================
    // GUI
    /** Whether the host's main thread runs JUCE's message loop for this instance: through a
        timer of the host's, or its reactor. Without either an editor would never paint or
        take input, so none is offered. */
    bool guiCanRun() const;
    bool guiIsApiSupported (const char* api, bool isFloating) const;
    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();

    //==============================================================================
    void onTimer (clap_id timerId);
    void trackInfoChanged();

    //==============================================================================
    const clap_host_t* const host;
    HostEventLoop& eventLoop;
    clap_plugin_t plugin {};

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_track_info_t* hostTrackInfo = nullptr;
    clap_id timerId = CLAP_INVALID_ID;

    bool isProcessorState (const juce::MemoryBlock& data) const;

    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<ParameterSlot> parameters; // in the processor's order; fixed after init
    std::unique_ptr<EmbeddedEditor> editor;

    bool initialised = false;
    bool active = false;
    std::atomic<bool> processing { false };
    uint32_t maxFramesPerBlock = 0;

    juce::AudioBuffer<float> scratch; // for host buffers that cannot be processed in place
    juce::MidiBuffer midi;            // stays empty: the plug-in takes and makes no MIDI
    ParameterEventQueue toHost;
    std::vector<HostGesture> hostGestures; // by parameter index; only the reader of toHost touches them
    HostValueThreads hostValueThreads;     // whose parameter notifications are the host's own values

    std::mutex stateLock; // serialises save and load; never taken on the audio thread

    JUCE_DECLARE_NON_COPYABLE (ClapPluginInstance)
};

} // namespace varnel::clap
