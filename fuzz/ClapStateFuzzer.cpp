// The built CLAP module's clap.state load with arbitrary bytes, read in pieces of sizes the input
// chooses, with streams that end early or fail (FuzzInputs.h). The module is opened with dlopen
// as a host opens it, and reached through the CLAP ABI only.
//
// A refused load leaves every value as it was (here: the defaults of a new instance) and asks the
// host for nothing. An accepted one leaves every value finite and inside its range, asks the host
// once to rescan the values, and the state saved afterwards restores into another instance to
// the very same values. (Not always to the same bytes: JUCE keeps the
// text of a restored value that equals the value in effect, so that depends on what came
// before.)

#include "FuzzCheck.h"
#include "FuzzHost.h"
#include "FuzzInputs.h"

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using varnel::fuzz::check;

namespace
{
    const clap_plugin_factory_t* factory = nullptr;
    const char* pluginId = nullptr;

    /** A host that offers clap.params and keeps the rescans asked of it; nothing else. */
    struct RescanCountingHost
    {
        RescanCountingHost()
        {
            host = varnel::fuzz::bareHost;
            host.host_data = this;
            host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
            {
                return id != nullptr && std::strcmp (id, CLAP_EXT_PARAMS) == 0 ? &static_cast<RescanCountingHost*> (h->host_data)->params
                                                                               : nullptr;
            };

            params.rescan = [] (const clap_host_t* h, clap_param_rescan_flags flags)
            {
                auto& self = *static_cast<RescanCountingHost*> (h->host_data);
                ++self.rescans;
                self.flags |= flags;
            };
            params.clear = [] (const clap_host_t*, clap_id, clap_param_clear_flags) {};
            params.request_flush = [] (const clap_host_t*) {};
        }

        RescanCountingHost (const RescanCountingHost&) = delete;
        RescanCountingHost& operator= (const RescanCountingHost&) = delete;

        clap_host_t host {};
        clap_host_params_t params {};
        int rescans = 0;
        clap_param_rescan_flags flags = 0;
    };

    struct Instance
    {
        Instance()
        {
            plugin = factory->create_plugin (factory, &host.host, pluginId);
            check (plugin != nullptr && plugin->init (plugin), "no plug-in instance");
            state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
            check (state != nullptr && params != nullptr, "no state or params extension");
        }

        ~Instance() { plugin->destroy (plugin); }

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        std::vector<double> values() const
        {
            std::vector<double> result;

            for (uint32_t i = 0; i < params->count (plugin); ++i)
            {
                clap_param_info_t info {};
                double v = 0.0;
                check (params->get_info (plugin, i, &info), "no parameter information");
                check (params->get_value (plugin, info.id, &v), "no parameter value");
                check (std::isfinite (v) && v >= info.min_value && v <= info.max_value, "a value is not finite or outside its range");
                result.push_back (v);
            }

            return result;
        }

        std::vector<uint8_t> save() const
        {
            std::vector<uint8_t> bytes;
            clap_ostream_t stream { &bytes, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
                                    {
                                        auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                                        const auto* b = static_cast<const uint8_t*> (buffer);
                                        out.insert (out.end(), b, b + size);
                                        return (int64_t) size;
                                    } };
            check (state->save (plugin, &stream), "saving failed");
            return bytes;
        }

        RescanCountingHost host;
        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_state_t* state = nullptr;
        const clap_plugin_params_t* params = nullptr;
    };

    /** Hands the plan's bytes over in the pieces the plan asks for. */
    struct PlannedStream
    {
        explicit PlannedStream (const varnel::fuzz::StreamPlan& p)
            : plan (p)
        {
            stream.ctx = this;
            stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
            {
                auto& self = *static_cast<PlannedStream*> (s->ctx);
                uint64_t allowed = size;

                if (! self.plan.readSizes.empty())
                {
                    const auto planned = self.plan.readSizes[self.reads % self.plan.readSizes.size()];

                    if (planned == varnel::fuzz::StreamPlan::failingRead)
                        return -1;

                    allowed = std::min<uint64_t> (allowed, planned);
                }

                ++self.reads;
                const auto count = (size_t) std::min<uint64_t> (allowed, self.plan.bytes.size() - self.position);

                if (count > 0)
                    std::memcpy (buffer, self.plan.bytes.data() + self.position, count);

                self.position += count;
                return (int64_t) count;
            };
        }

        const varnel::fuzz::StreamPlan& plan;
        size_t position = 0, reads = 0;
        clap_istream_t stream {};
    };

    std::vector<double> defaults;

    /** A long-lived instance that every saved state is restored into. */
    Instance& checker()
    {
        static auto* instance = new Instance();
        return *instance;
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Loaded once and never unloaded, as most hosts keep a module.
    void* handle = dlopen (VARNEL_CLAP_MODULE, RTLD_NOW | RTLD_LOCAL);
    check (handle != nullptr, "the module does not open");

    const auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    check (entry != nullptr && entry->init (VARNEL_CLAP_MODULE), "no clap_entry, or init failed");

    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    check (factory != nullptr && factory->get_plugin_count (factory) == 1, "no factory");
    pluginId = factory->get_plugin_descriptor (factory, 0)->id;

    defaults = Instance().values();
    checker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto plan = varnel::fuzz::StreamPlan::parse (data, size);

    Instance instance;
    PlannedStream stream (plan);
    const bool loaded = instance.state->load (instance.plugin, &stream.stream);
    const auto values = instance.values();

    if (! loaded)
    {
        check (values == defaults, "a refused load changed a value");
        check (instance.host.rescans == 0, "a refused load asked the host to rescan");
        return 0;
    }

    check (instance.host.rescans == 1 && instance.host.flags == CLAP_PARAM_RESCAN_VALUES, "a load did not ask for one values rescan");

    const auto saved = instance.save();
    const varnel::fuzz::StreamPlan whole { {}, saved };
    PlannedStream again (whole);
    check (checker().state->load (checker().plugin, &again.stream), "a saved state was refused");
    check (checker().values() == values, "a value changed through save and restore");
    return 0;
}
