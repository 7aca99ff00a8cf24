// The module's entry point: clap_entry, the plug-in factory and the descriptor, and the
// lifetime of JUCE inside the host process.

#include "ClapPluginInstance.h"
#include "HostEventLoop.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <juce_events/juce_events.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace varnel::clap
{

namespace
{
    /** The CLAP version the descriptor reports: the ABI the plug-in is written to. The 1.x
        ABI is stable, so the older headers on this system serve for its core types. */
    constexpr clap_version_t reportedClapVersion { 1, 2, 7 };

    const char* features[] { VARNEL_CLAP_FEATURE_LIST, nullptr };

    const clap_plugin_descriptor_t descriptor {
        reportedClapVersion,
        VARNEL_CLAP_ID,
        JucePlugin_Name,
        JucePlugin_Manufacturer,
        JucePlugin_ManufacturerWebsite, // url
        JucePlugin_ManufacturerWebsite, // manual_url
        JucePlugin_ManufacturerWebsite, // support_url
        JucePlugin_VersionString,
        JucePlugin_Desc,
        features,
    };

    /** init and deinit may come more than once and from more than one thread (a host that
        also loads a wrapper of this module, say). JUCE comes up on the first init and goes
        down on the last deinit. */
    struct Library
    {
        std::mutex lock;
        int initCount = 0;
        std::unique_ptr<HostEventLoop> eventLoop;
    };

    Library& library()
    {
        static Library instance;
        return instance;
    }

    bool entryInit (const char*)
    {
        auto& lib = library();
        const std::lock_guard<std::mutex> guard (lib.lock);

        if (lib.initCount++ == 0)
        {
            // The message manager belongs to the calling thread until the first instance's
            // init, which always runs on the host's main thread, claims it.
            juce::initialiseJuce_GUI();
            lib.eventLoop = std::make_unique<HostEventLoop>();
        }

        return true;
    }

    void entryDeinit()
    {
        auto& lib = library();
        const std::lock_guard<std::mutex> guard (lib.lock);

        if (lib.initCount == 0 || --lib.initCount > 0)
            return;

        lib.eventLoop.reset();
        juce::shutdownJuce_GUI();
    }

    uint32_t factoryCount (const clap_plugin_factory_t*)
    {
        return 1;
    }

    const clap_plugin_descriptor_t* factoryDescriptor (const clap_plugin_factory_t*, uint32_t index)
    {
        return index == 0 ? &descriptor : nullptr;
    }

    const clap_plugin_t* factoryCreate (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
    {
        if (pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0)
            return nullptr;

        auto& lib = library();
        HostEventLoop* eventLoop = nullptr;

        {
            const std::lock_guard<std::mutex> guard (lib.lock);
            eventLoop = lib.eventLoop.get();
        }

        // No instances before init: JUCE is not running yet.
        if (eventLoop == nullptr)
            return nullptr;

        auto* instance = ClapPluginInstance::create (host, *eventLoop);
        return instance != nullptr ? instance->getClapPlugin() : nullptr;
    }

    const clap_plugin_factory_t factory { factoryCount, factoryDescriptor, factoryCreate };

    const void* entryGetFactory (const char* factoryId)
    {
        if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
            return &factory;

        return nullptr;
    }
} // namespace

const clap_plugin_descriptor_t& pluginDescriptor()
{
    return descriptor;
}

} // namespace varnel::clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    varnel::clap::reportedClapVersion,
    varnel::clap::entryInit,
    varnel::clap::entryDeinit,
    varnel::clap::entryGetFactory,
};
