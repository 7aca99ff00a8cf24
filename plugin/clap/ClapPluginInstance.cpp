#include "ClapPluginInstance.h"

#include "HostEventLoop.h"
#include "PluginProcessor.h"
#include "StoredText.h"
#include "Utf8.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace varnel::clap
{

namespace
{
    /** The processor is prepared for at most this many frames per block, whatever maximum the
        host announces (CLAP allows up to INT32_MAX); longer blocks are processed in slices by
        the processor, or in chunks of this size by the wrapper. */
    constexpr uint32_t largestPreparedBlock = 1u << 16;

    /** A state blob is a few kilobytes; a stream that goes on past this is not ours. */
    constexpr size_t largestStateSize = (size_t) 64 << 20;

    constexpr size_t statePieceSize = 4096;

    constexpr clap_id inputPortId = 0x8000;
    constexpr clap_id outputPortId = 1;

    constexpr int maxChannels = 8;

    void copyString (const juce::String& text, char* destination, size_t capacity)
    {
        if (destination == nullptr || capacity == 0)
            return;

        // copyToUTF8 stops at a character boundary and always terminates.
        text.copyToUTF8 (destination, capacity);
    }

    /** A host's text, at most maxBytes up to its first zero, or nothing when it is not
        well-formed UTF-8, which JUCE's strings do not check and mishandle. */
    std::optional<juce::String> hostText (const char* text, size_t maxBytes)
    {
        const auto length = ::strnlen (text, maxBytes);

        if (length > (size_t) std::numeric_limits<int>::max() || ! isWellFormedUtf8 (text, length))
            return std::nullopt;

        return juce::String::fromUTF8 (text, (int) length);
    }
} // namespace

//==============================================================================
ClapPluginInstance* ClapPluginInstance::create (const clap_host_t* host, HostEventLoop& eventLoop)
{
    if (host == nullptr || ! clap_version_is_compatible (host->clap_version))
        return nullptr;

    return new ClapPluginInstance (host, eventLoop);
}

ClapPluginInstance::ClapPluginInstance (const clap_host_t* hostIn, HostEventLoop& eventLoopIn)
    : host (hostIn), eventLoop (eventLoopIn)
{
    plugin.desc = &pluginDescriptor();
    plugin.plugin_data = this;

    plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p) { from (p).destroy(); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    { return from (p).activate (rate, minFrames, maxFrames); };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) { return from (p).startProcessing(); };
    plugin.stop_processing = [] (const clap_plugin_t* p) { from (p).stopProcessing(); };
    plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* pr) -> clap_process_status
    { return pr != nullptr ? from (p).process (*pr) : CLAP_PROCESS_ERROR; };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* extensionId) { return from (p).getExtension (extensionId); };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };
}

ClapPluginInstance::~ClapPluginInstance()
{
    if (! initialised)
        return;

    if (active)
        deactivate();

    // The editor refers to the processor, so it goes first.
    editor.reset();

    if (hostTimers != nullptr && timerId != CLAP_INVALID_ID)
        hostTimers->unregister_timer (host, timerId);

    eventLoop.detach (host);

    for (const auto& slot : parameters)
        slot.parameter->removeListener (this);

    processor.reset();
}

ClapPluginInstance& ClapPluginInstance::from (const clap_plugin_t* p) noexcept
{
    return *static_cast<ClapPluginInstance*> (p->plugin_data);
}

//==============================================================================
bool ClapPluginInstance::init()
{
    if (initialised)
        return false;

    HostEventLoop::adoptCallingThreadAsMessageThread();

    processor.reset (createPluginFilter());

    if (processor == nullptr)
        return false;

    for (auto* parameter : processor->getParameters())
    {
        // Hosts store automation and projects under this number, so it is derived from the
        // parameter's ID string alone.
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        const auto id = withId != nullptr ? (clap_id) (uint32_t) withId->paramID.hashCode() : CLAP_INVALID_ID;

        parameters.push_back ({ id, parameter });
        parameter->addListener (this);
    }

    hostGestures.resize (parameters.size());

    auto query = [this] (const char* id) -> const void*
    {
        return host->get_extension != nullptr ? host->get_extension (host, id) : nullptr;
    };

    hostParams = static_cast<const clap_host_params_t*> (query (CLAP_EXT_PARAMS));
    hostGui = static_cast<const clap_host_gui_t*> (query (CLAP_EXT_GUI));
    hostTimers = static_cast<const clap_host_timer_support_t*> (query (CLAP_EXT_TIMER_SUPPORT));
    hostTrackInfo = static_cast<const clap_host_track_info_t*> (query (CLAP_EXT_TRACK_INFO));

    if (hostTrackInfo == nullptr)
        hostTrackInfo = static_cast<const clap_host_track_info_t*> (query (CLAP_EXT_TRACK_INFO_COMPAT));

    // JUCE's message loop runs on the host's main thread: its descriptors in the host's
    // reactor, plus a tick for whatever is ready when no descriptor woke us.
    constexpr uint32_t tickPeriodMs = 20;

    if (hostTimers != nullptr && hostTimers->register_timer != nullptr)
        if (! hostTimers->register_timer (host, tickPeriodMs, &timerId))
            timerId = CLAP_INVALID_ID;

    eventLoop.attach (host);

    initialised = true;
    return true;
}

void ClapPluginInstance::destroy()
{
    delete this;
}

bool ClapPluginInstance::activate (double sampleRate, uint32_t, uint32_t maxFrames)
{
    if (! initialised || active || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maxFrames == 0)
        return false;

    // The ports are stereo in, stereo out; the processor gets the same layout.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (! processor->setBusesLayout (layout))
        return false;

    maxFramesPerBlock = juce::jmin (maxFrames, largestPreparedBlock);

    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFramesPerBlock);
    processor->prepareToPlay (sampleRate, (int) maxFramesPerBlock);

    scratch.setSize (juce::jmax (1, processor->getTotalNumOutputChannels()), (int) maxFramesPerBlock, false, true, false);

    active = true;
    return true;
}

void ClapPluginInstance::deactivate()
{
    if (! active)
        return;

    processing = false;
    processor->releaseResources();
    active = false;

    // Editor changes that arrived while the host believed us to be processing.
    if (! toHost.isEmpty() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

bool ClapPluginInstance::startProcessing()
{
    if (! active)
        return false;

    processing = true;
    return true;
}

void ClapPluginInstance::stopProcessing()
{
    if (! processing.exchange (false))
        return;

    // request_flush is not for the audio thread; on_main_thread asks for it if needed.
    if (! toHost.isEmpty() && host->request_callback != nullptr)
        host->request_callback (host);
}

void ClapPluginInstance::reset()
{
    if (active)
        processor->reset();
}

clap_process_status ClapPluginInstance::process (const clap_process_t& pr) noexcept
{
    if (! active || ! processing || pr.frames_count > (uint32_t) std::numeric_limits<int>::max())
        return CLAP_PROCESS_ERROR;

    applyInputEvents (pr.in_events);
    renderBlock (pr);
    sendQueuedEvents (pr.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPluginInstance::onMainThread()
{
    if (! initialised)
        return;

    eventLoop.synchronise();

    if (! processing && ! toHost.isEmpty() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

//==============================================================================
void ClapPluginInstance::renderBlock (const clap_process_t& pr) noexcept
{
    const auto numFrames = (int) pr.frames_count;
    const auto numChannels = juce::jlimit (0, maxChannels, processor->getTotalNumOutputChannels());

    if (numFrames == 0 || numChannels == 0)
        return;

    const auto* in = pr.audio_inputs_count > 0 && pr.audio_inputs != nullptr ? &pr.audio_inputs[0] : nullptr;
    auto* out = pr.audio_outputs_count > 0 && pr.audio_outputs != nullptr ? &pr.audio_outputs[0] : nullptr;

    bool outputIsComplete = out != nullptr && out->data32 != nullptr && out->channel_count >= (uint32_t) numChannels;

    for (int ch = 0; outputIsComplete && ch < numChannels; ++ch)
        outputIsComplete = out->data32[ch] != nullptr;

    if (! outputIsComplete || buffersOverlap (in, *out, numChannels, pr.frames_count))
    {
        renderThroughScratch (pr, numChannels);
        return;
    }

    // The output buffers hold the block: the input is copied over unless the host processes
    // in place (the two ports are each other's in-place pair), then filtered there.
    float* channels[maxChannels] {};

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* destination = out->data32[ch];
        const float* source = in != nullptr && in->data32 != nullptr && (uint32_t) ch < in->channel_count ? in->data32[ch] : nullptr;

        if (source == nullptr)
            juce::FloatVectorOperations::clear (destination, numFrames);
        else if (source != destination)
            juce::FloatVectorOperations::copy (destination, source, numFrames);

        channels[ch] = destination;
    }

    for (auto ch = (uint32_t) numChannels; ch < out->channel_count; ++ch)
        if (out->data32[ch] != nullptr)
            juce::FloatVectorOperations::clear (out->data32[ch], numFrames);

    juce::AudioBuffer<float> buffer (channels, numChannels, numFrames);
    midi.clear();
    processor->processBlock (buffer, midi);
    out->constant_mask = 0;
}

bool ClapPluginInstance::buffersOverlap (const clap_audio_buffer_t* in, const clap_audio_buffer_t& out, int numChannels, uint32_t numFrames) noexcept
{
    // Compared as addresses: the host's buffers need not belong to one array.
    const auto bytes = (uintptr_t) numFrames * sizeof (float);

    auto overlap = [bytes] (const float* a, const float* b)
    {
        const auto x = reinterpret_cast<uintptr_t> (a);
        const auto y = reinterpret_cast<uintptr_t> (b);
        return a != nullptr && b != nullptr && x < y + bytes && y < x + bytes;
    };

    const auto numInputs = in != nullptr && in->data32 != nullptr ? juce::jmin ((uint32_t) numChannels, in->channel_count) : 0u;

    // The channels the processor does not use are cleared; a port has at most maxChannels.
    const auto numOutputs = juce::jmin (out.channel_count, (uint32_t) maxChannels);

    for (uint32_t o = 0; o < numOutputs; ++o)
    {
        const float* destination = out.data32[o];

        // Writing one output channel must not change another, nor an input not read yet.
        for (uint32_t other = o + 1; other < numOutputs; ++other)
            if (overlap (destination, out.data32[other]))
                return true;

        // An output that is exactly its own channel's input is processed in place.
        for (uint32_t i = 0; i < numInputs; ++i)
            if (overlap (destination, in->data32[i]) && ! (i == o && destination == in->data32[i]))
                return true;
    }

    return false;
}

void ClapPluginInstance::renderThroughScratch (const clap_process_t& pr, int numChannels) noexcept
{
    // The host's buffers are incomplete (missing channels or pointers) or alias each other
    // in a way that copying the input over the output would spoil: the block goes through
    // the scratch buffer, which holds at most maxFramesPerBlock frames per pass. Each pass
    // reads all its input before it writes any output, so a block that fits in one pass
    // comes out as from separate buffers however they overlap. (Over several passes, an
    // output that lies ahead of an input in memory overwrites input of later passes.)
    const auto* in = pr.audio_inputs_count > 0 && pr.audio_inputs != nullptr ? &pr.audio_inputs[0] : nullptr;
    auto* out = pr.audio_outputs_count > 0 && pr.audio_outputs != nullptr ? &pr.audio_outputs[0] : nullptr;
    const auto numFrames = pr.frames_count;
    numChannels = juce::jmin (numChannels, scratch.getNumChannels());

    for (uint32_t start = 0; start < numFrames;)
    {
        const auto chunk = juce::jmin (maxFramesPerBlock, numFrames - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* source = in != nullptr && in->data32 != nullptr && (uint32_t) ch < in->channel_count ? in->data32[ch] : nullptr;

            if (source != nullptr)
                juce::FloatVectorOperations::copy (scratch.getWritePointer (ch), source + start, (int) chunk);
            else
                juce::FloatVectorOperations::clear (scratch.getWritePointer (ch), (int) chunk);
        }

        juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), numChannels, (int) chunk);
        midi.clear();
        processor->processBlock (view, midi);

        if (out != nullptr && out->data32 != nullptr)
        {
            for (uint32_t ch = 0; ch < out->channel_count; ++ch)
            {
                if (float* destination = out->data32[ch])
                {
                    if ((int) ch < numChannels)
                        juce::FloatVectorOperations::copy (destination + start, scratch.getReadPointer ((int) ch), (int) chunk);
                    else
                        juce::FloatVectorOperations::clear (destination + start, (int) chunk);
                }
            }

            out->constant_mask = 0;
        }

        start += chunk;
    }
}

uint32_t ClapPluginInstance::audioPortCount (bool isInput) const
{
    return initialised ? (uint32_t) processor->getBusCount (isInput) : 0;
}

bool ClapPluginInstance::audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (! initialised || index != 0)
        return false;

    const auto* bus = processor->getBus (isInput, 0);

    if (bus == nullptr)
        return false;

    const auto channels = bus->getLastEnabledLayout().size();

    info = {};
    info.id = isInput ? inputPortId : outputPortId;
    copyString (bus->getName(), info.name, sizeof (info.name));
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = (uint32_t) channels;
    info.port_type = channels == 2 ? CLAP_PORT_STEREO : (channels == 1 ? CLAP_PORT_MONO : nullptr);
    info.in_place_pair = isInput ? outputPortId : inputPortId;
    return true;
}

//==============================================================================
juce::AudioProcessorParameter* ClapPluginInstance::findParameter (clap_id id) const noexcept
{
    for (const auto& slot : parameters)
        if (slot.id == id)
            return slot.parameter;

    return nullptr;
}

bool ClapPluginInstance::getParamInfo (uint32_t index, clap_param_info_t& info) const
{
    if (! initialised || index >= parameters.size())
        return false;

    const auto& slot = parameters[index];

    info = {};
    info.id = slot.id;
    info.flags = slot.parameter->isAutomatable() ? (clap_param_info_flags) CLAP_PARAM_IS_AUTOMATABLE : 0u;
    info.cookie = nullptr;
    copyString (slot.parameter->getName ((int) sizeof (info.name) - 1), info.name, sizeof (info.name));
    info.module[0] = 0;

    // Hosts see the normalised value, as JUCE's parameters expose it.
    info.min_value = 0.0;
    info.max_value = 1.0;
    info.default_value = (double) slot.parameter->getDefaultValue();
    return true;
}

bool ClapPluginInstance::getParamValue (clap_id id, double& value) const
{
    if (auto* parameter = findParameter (id))
    {
        value = (double) parameter->getValue();
        return true;
    }

    return false;
}

bool ClapPluginInstance::paramValueToText (clap_id id, double value, char* display, uint32_t size) const
{
    auto* parameter = findParameter (id);

    if (parameter == nullptr || display == nullptr || size == 0 || std::isnan (value))
        return false;

    const auto text = parameter->getText ((float) juce::jlimit (0.0, 1.0, value), (int) size - 1);
    copyString (text, display, size);
    return true;
}

bool ClapPluginInstance::paramTextToValue (clap_id id, const char* display, double& value) const
{
    auto* parameter = findParameter (id);

    if (parameter == nullptr || display == nullptr)
        return false;

    const auto text = hostText (display, std::numeric_limits<size_t>::max());

    if (! text.has_value())
        return false;

    const auto normalised = parameter->getValueForText (*text);

    if (std::isnan (normalised))
        return false;

    value = juce::jlimit (0.0, 1.0, (double) normalised);
    return true;
}

void ClapPluginInstance::flushParams (const clap_input_events_t* in, const clap_output_events_t* out) noexcept
{
    if (! initialised)
        return;

    applyInputEvents (in);
    sendQueuedEvents (out);
}

void ClapPluginInstance::applyInputEvents (const clap_input_events_t* in) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr)
        return;

    const HostValueThreads::Scope fromHost (hostValueThreads);
    const auto count = in->size (in);

    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* header = in->get (in, i);

        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
            || header->size < sizeof (clap_event_param_value_t))
            continue;

        const auto& event = *reinterpret_cast<const clap_event_param_value_t*> (header);
        auto* parameter = findParameter (event.param_id);

        if (parameter == nullptr || ! std::isfinite (event.value))
            continue;

        const auto value = (float) juce::jlimit (0.0, 1.0, event.value);

        // Through the parameter's notification, so that apvts (whose raw values the processor
        // reads) and the editor follow, as in JUCE's own plug-in clients.
        if (parameter->getValue() != value)
            parameter->setValueNotifyingHost (value);
    }
}

void ClapPluginInstance::sendQueuedEvents (const clap_output_events_t* out) noexcept
{
    if (out == nullptr || out->try_push == nullptr)
        return;

    auto send = [out] (const ParameterEvent& queued)
    {
        if (queued.type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t event {};
            event.header.size = sizeof (event);
            event.header.time = 0;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_PARAM_VALUE;
            event.header.flags = 0;
            event.param_id = queued.paramId;
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = queued.value;
            return out->try_push (out, &event.header);
        }

        clap_event_param_gesture_t event {};
        event.header.size = sizeof (event);
        event.header.time = 0;
        event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        event.header.type = queued.type;
        event.header.flags = 0;
        event.param_id = queued.paramId;
        return out->try_push (out, &event.header);
    };

    toHost.drain ([this, &send] (const ParameterEvent& queued, bool stale)
    {
        if (queued.parameterIndex >= hostGestures.size())
            return true;

        return hostGestures[queued.parameterIndex].deliver (queued, stale, send);
    });
}

void ClapPluginInstance::parameterValueChanged (int parameterIndex, float newValue)
{
    if (hostValueThreads.isCallingThreadApplying() || ! juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        return;

    queueForHost ({ CLAP_EVENT_PARAM_VALUE, parameters[(size_t) parameterIndex].id, (double) newValue, (uint32_t) parameterIndex });
}

void ClapPluginInstance::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (hostValueThreads.isCallingThreadApplying() || ! juce::isPositiveAndBelow (parameterIndex, (int) parameters.size()))
        return;

    queueForHost ({ (uint16_t) (gestureIsStarting ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END),
                    parameters[(size_t) parameterIndex].id,
                    0.0,
                    (uint32_t) parameterIndex });
}

void ClapPluginInstance::queueForHost (const ParameterEvent& event)
{
    toHost.push (event);

    // While processing, the next process call takes the events along; otherwise the host is
    // asked for a flush.
    if (processing)
        return;

    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
    else if (host->request_process != nullptr)
        host->request_process (host);
}

//==============================================================================
bool ClapPluginInstance::saveState (const clap_ostream_t* stream)
{
    if (! initialised || stream == nullptr || stream->write == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (stateLock);

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    const auto* data = static_cast<const char*> (blob.getData());
    auto remaining = (uint64_t) blob.getSize();

    // Hosts may take the bytes in pieces; only a stream that took every byte is a success.
    while (remaining > 0)
    {
        const auto written = stream->write (stream, data, remaining);

        if (written <= 0 || (uint64_t) written > remaining)
            return false;

        data += written;
        remaining -= (uint64_t) written;
    }

    return true;
}

bool ClapPluginInstance::loadState (const clap_istream_t* stream)
{
    if (! initialised || stream == nullptr || stream->read == nullptr)
        return false;

    if (! restoreState (*stream))
        return false;

    // What the editor queued before the load is no longer what the plug-in holds: its values
    // must not reach the host after the rescan below has shown it the loaded ones. The reader
    // drops them as it comes to them (it may be the audio thread, in the middle of a process
    // call), and still ends the gestures the host has heard begin.
    toHost.markAllStale();

    // The host cannot read a state blob, so it still holds the values from before the load:
    // its automation lanes, its own view of the parameters and the base values it modulates
    // from. Asking it to read them all again is what brings it in line. Outside the state lock:
    // the host may call straight back into get_value, or save.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

bool ClapPluginInstance::restoreState (const clap_istream_t& stream)
{
    const std::lock_guard<std::mutex> lock (stateLock);

    juce::MemoryBlock data;
    char piece[statePieceSize];

    for (;;)
    {
        const auto count = stream.read (&stream, piece, sizeof (piece));

        if (count == 0)
            break;

        if (count < 0 || (uint64_t) count > sizeof (piece) || data.getSize() + (size_t) count > largestStateSize)
            return false;

        data.append (piece, (size_t) count);
    }

    if (data.isEmpty() || ! isProcessorState (data))
        return false;

    // The restore's own parameter notifications are not sent as events: the host is told of
    // the new values all at once, by the rescan that follows.
    const HostValueThreads::Scope fromHost (hostValueThreads);
    processor->setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

bool ClapPluginInstance::isProcessorState (const juce::MemoryBlock& data) const
{
    // The processor silently ignores anything that is not its own parameter tree; the host
    // must hear that such a load did not take, rather than a success.
    const auto xml = StoredText::readStateXml (data.getData(), (int) data.getSize());

    if (xml == nullptr)
        return false;

    if (auto* own = dynamic_cast<VarnelFilterOruAudioProcessor*> (processor.get()))
        return xml->hasTagName (own->apvts.state.getType());

    return true;
}

//==============================================================================
bool ClapPluginInstance::guiCanRun() const
{
    return initialised && (timerId != CLAP_INVALID_ID || eventLoop.servesHost (host));
}

bool ClapPluginInstance::guiIsApiSupported (const char* api, bool isFloating) const
{
    // Embedded X11 windows only.
    return guiCanRun() && ! isFloating && api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}

bool ClapPluginInstance::guiCreate (const char* api, bool isFloating)
{
    if (editor != nullptr || ! guiIsApiSupported (api, isFloating))
        return false;

    HostEventLoop::adoptCallingThreadAsMessageThread();

    editor = std::make_unique<EmbeddedEditor> (*processor, [this] (uint32_t width, uint32_t height)
    {
        return hostGui != nullptr && hostGui->request_resize != nullptr && hostGui->request_resize (host, width, height);
    });

    if (! editor->isValid())
    {
        editor.reset();
        return false;
    }

    return true;
}

void ClapPluginInstance::guiDestroy()
{
    editor.reset();
}

//==============================================================================
void ClapPluginInstance::onTimer (clap_id id)
{
    if (initialised && id == timerId)
        HostEventLoop::dispatchPendingMessages();
}

void ClapPluginInstance::trackInfoChanged()
{
    if (! initialised || hostTrackInfo == nullptr || hostTrackInfo->get == nullptr)
        return;

    // Room to spare, in case the host's structure has grown since this layout.
    struct
    {
        clap_track_info_t info;
        char reserve[256];
    } padded {};

    if (! hostTrackInfo->get (host, &padded.info))
        return;

    juce::AudioProcessor::TrackProperties properties;

    if ((padded.info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME) != 0)
        properties.name = hostText (padded.info.name, sizeof (padded.info.name)).value_or (juce::String());

    if ((padded.info.flags & CLAP_TRACK_INFO_HAS_TRACK_COLOR) != 0)
        properties.colour = juce::Colour (padded.info.color.red, padded.info.color.green, padded.info.color.blue, padded.info.color.alpha);

    processor->updateTrackProperties (properties);
}

//==============================================================================
const void* ClapPluginInstance::getExtension (const char* extensionId) const
{
    if (extensionId == nullptr)
        return nullptr;

    static const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return from (p).saveState (stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { return from (p).loadState (stream); },
    };

    static const clap_plugin_render_t render {
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t* p, clap_plugin_render_mode mode)
        {
            auto& self = from (p);

            if (! self.initialised || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE))
                return false;

            self.processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
            return true;
        },
    };

    static const clap_plugin_track_info_t trackInfo {
        [] (const clap_plugin_t* p) { from (p).trackInfoChanged(); },
    };

    static const clap_plugin_latency_t latency {
        [] (const clap_plugin_t* p) -> uint32_t
        {
            const auto& self = from (p);
            return self.initialised ? (uint32_t) juce::jmax (0, self.processor->getLatencySamples()) : 0u;
        },
    };

    static const clap_plugin_tail_t tail {
        [] (const clap_plugin_t* p) -> uint32_t
        {
            const auto& self = from (p);

            if (! self.initialised)
                return 0;

            const auto samples = self.processor->getTailLengthSeconds() * self.processor->getSampleRate();
            constexpr auto infinite = (double) std::numeric_limits<int32_t>::max();
            return std::isnan (samples) || samples <= 0.0 ? 0u : (uint32_t) juce::jmin (infinite, std::ceil (samples));
        },
    };

    static const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t* p, bool isInput) { return from (p).audioPortCount (isInput); },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        { return info != nullptr && from (p).audioPortInfo (index, isInput, *info); },
    };

    static const clap_plugin_params_t params {
        [] (const clap_plugin_t* p) { return (uint32_t) from (p).parameters.size(); },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        { return info != nullptr && from (p).getParamInfo (index, *info); },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        { return value != nullptr && from (p).getParamValue (id, *value); },
        [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
        { return from (p).paramValueToText (id, value, display, size); },
        [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
        { return value != nullptr && from (p).paramTextToValue (id, display, *value); },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        { from (p).flushParams (in, out); },
    };

    // The plug-in takes and makes no notes: no note ports, no note names.
    static const clap_plugin_note_ports_t notePorts {
        [] (const clap_plugin_t*, bool) { return 0u; },
        [] (const clap_plugin_t*, uint32_t, bool, clap_note_port_info_t*) { return false; },
    };

    static const clap_plugin_note_name_t noteName {
        [] (const clap_plugin_t*) { return 0u; },
        [] (const clap_plugin_t*, uint32_t, clap_note_name_t*) { return false; },
    };

    static const clap_plugin_timer_support_t timerSupport {
        [] (const clap_plugin_t* p, clap_id id) { from (p).onTimer (id); },
    };

    static const clap_plugin_posix_fd_support_t fdSupport {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
        {
            if (from (p).initialised)
                HostEventLoop::handleReadyFd (fd);
        },
    };

    static const clap_plugin_gui_t gui {
        // is_api_supported
        [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).guiIsApiSupported (api, isFloating); },
        // get_preferred_api: none when no editor can run
        [] (const clap_plugin_t* p, const char** api, bool* isFloating)
        {
            if (api == nullptr || isFloating == nullptr || ! from (p).guiCanRun())
                return false;

            *api = CLAP_WINDOW_API_X11;
            *isFloating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).guiCreate (api, isFloating); },
        [] (const clap_plugin_t* p) { from (p).guiDestroy(); },
        [] (const clap_plugin_t* p, double scale)
        {
            const auto& e = from (p).editor;
            return e != nullptr && e->setScale (scale);
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            const auto& e = from (p).editor;
            return e != nullptr && width != nullptr && height != nullptr && e->getSize (*width, *height);
        },
        [] (const clap_plugin_t* p)
        {
            const auto& e = from (p).editor;
            return e != nullptr && e->canResize();
        },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
        {
            const auto& e = from (p).editor;
            return e != nullptr && hints != nullptr && e->getResizeHints (*hints);
        },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            const auto& e = from (p).editor;
            return e != nullptr && width != nullptr && height != nullptr && e->adjustSize (*width, *height);
        },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height)
        {
            const auto& e = from (p).editor;
            return e != nullptr && e->setSize (width, height);
        },
        [] (const clap_plugin_t* p, const clap_window_t* window)
        {
            const auto& e = from (p).editor;
            return e != nullptr && window != nullptr && e->setParent (*window);
        },
        // set_transient and suggest_title belong to floating windows, which are not offered
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p)
        {
            const auto& e = from (p).editor;
            return e != nullptr && e->show();
        },
        [] (const clap_plugin_t* p)
        {
            const auto& e = from (p).editor;
            return e != nullptr && e->hide();
        },
    };

    struct Entry
    {
        const char* id;
        const void* extension;
    };

    static const Entry extensions[] {
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_RENDER, &render },
        { CLAP_EXT_TRACK_INFO, &trackInfo },
        { CLAP_EXT_TRACK_INFO_COMPAT, &trackInfo },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_NOTE_PORTS, &notePorts },
        { CLAP_EXT_NOTE_NAME, &noteName },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_GUI, &gui },
    };

    for (const auto& entry : extensions)
        if (std::strcmp (entry.id, extensionId) == 0)
            return entry.extension;

    return nullptr;
}

} // namespace varnel::clap
