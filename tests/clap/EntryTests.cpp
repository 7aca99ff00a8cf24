// What a host's scan sees: the entry, the factory, the descriptor, the plug-ins it will and
// will not create, and the extensions an instance answers.

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace clap_test;

namespace
{
    // The only id the factory accepts; the refusal test below shows that a suffix, a shortened
    // form, upper case or an empty string are all turned away, so matching is whole and
    // case-sensitive.
    const char* const pluginId = "com.brenvik.varnelfilteroru";
}

TEST (ClapEntry, ReportsCompatibleVersionAndInitialisesRepeatedly)
{
    // moduleEntry gives the entry struct itself, which can be read before any init; its
    // clap_version must pass the library's compatibility check, which accepts a major version of 1
    // or more.
    const auto& entry = moduleEntry();
    EXPECT_TRUE (clap_version_is_compatible (entry.clap_version));

    // Nested init/deinit pairs, as when a host and a wrapper inside it both load the module:
    // JUCE stays up until the last deinit and comes back on a later init.
    for (int round = 0; round < 2; ++round)
    {
        // Each round nests an inner scope inside the outer one and closes the inner first; the
        // plug-in made afterwards is valid only if that inner deinit left the module up, and the
        // second round shows init works again after the outer deinit.
        EntryScope outer;
        ASSERT_TRUE (outer.initialised());

        {
            EntryScope inner;
            ASSERT_TRUE (inner.initialised());
        }

        TestHost host;
        Plugin plugin (outer, host);
        EXPECT_TRUE (plugin.isValid()) << "round " << round;
    }
}

TEST (ClapEntry, CreatesNothingOutsideInitDeinit)
{
    const clap_plugin_factory_t* factory = nullptr;

    {
        // The factory pointer is kept past the scope that fetched it, so the create_plugin call
        // below runs after deinit and must give null instead of an instance.
        EntryScope entry;
        factory = entry.factory();
        ASSERT_NE (factory, nullptr);
    }

    TestHost host;
    EXPECT_EQ (factory->create_plugin (factory, host.get(), pluginId), nullptr);
}

TEST (ClapEntry, OffersOnlyThePluginFactory)
{
    EntryScope entry;
    const auto& e = moduleEntry();

    EXPECT_NE (e.get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr);

    // Near misses: other factory ids, a later plugin-factory revision, an empty string and a case
    // change. Every one gives null, so only the exact id is answered.
    for (const char* other : { "clap.preset-discovery-factory/2", "clap.plugin-invalidation-factory/1",
                               "clap.plugin-state-converter-factory/1", "clap.plugin-factory/2", "", "CLAP.PLUGIN-FACTORY" })
        EXPECT_EQ (e.get_factory (other), nullptr) << other;

    EXPECT_EQ (e.get_factory (nullptr), nullptr);
}

TEST (ClapFactory, ListsOneDescriptorWithThePluginsIdentity)
{
    EntryScope entry;
    const auto* factory = entry.factory();
    ASSERT_NE (factory, nullptr);

    // With a single plug-in, index 1 is already out of range and must give null.
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);

    EXPECT_EQ (d->clap_version.major, 1u);
    EXPECT_EQ (d->clap_version.minor, 2u);
    EXPECT_EQ (d->clap_version.revision, 7u);
    EXPECT_STREQ (d->id, pluginId);
    EXPECT_STREQ (d->name, "Varnel Filter Oru");
    EXPECT_STREQ (d->vendor, "Brenvik");
    EXPECT_STREQ (d->version, "0.9.0");
    EXPECT_STREQ (d->description, "Varnel series filter effect");

    // Empty, but present: some hosts do not expect null strings.
    ASSERT_NE (d->url, nullptr);
    ASSERT_NE (d->manual_url, nullptr);
    ASSERT_NE (d->support_url, nullptr);
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");

    ASSERT_NE (d->features, nullptr);
    EXPECT_STREQ (d->features[0], "audio-effect");
    EXPECT_STREQ (d->features[1], "filter");
    EXPECT_EQ (d->features[2], nullptr);

    TestHost host;
    Plugin plugin (entry, host);
    ASSERT_TRUE (plugin.isValid());
    // The instance's desc is the very pointer the factory listed, so pointer equality holds here,
    // not just equal fields.
    EXPECT_EQ (plugin->desc, d);
}

TEST (ClapFactory, RefusesOtherIdsAndIncompatibleHosts)
{
    EntryScope entry;
    const auto* factory = entry.factory();

    TestHost host;

    for (const char* id : { "com.brenvik.varnelfilteroru.vst3", "com.brenvik.varnelfilter", "COM.BRENVIK.VARNELFILTERORU", "" })
        EXPECT_EQ (factory->create_plugin (factory, host.get(), id), nullptr) << id;

    // A null id and a null host are each refused on their own.
    EXPECT_EQ (factory->create_plugin (factory, host.get(), nullptr), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, nullptr, pluginId), nullptr);

    struct Case
    {
        clap_version_t version;
        bool accepted;
    };

    // The host's CLAP version decides: 0.9.0 and 0.0.0 fail the compatibility check because their
    // major is below 1, while 1.0.0 and the module's own version pass.
    for (const auto& c : { Case { { 0, 9, 0 }, false }, Case { { 0, 0, 0 }, false }, Case { { 1, 0, 0 }, true },
                           Case { { 1, 2, 7 }, true } })
    {
        TestHost versioned (c.version);
        const auto* p = factory->create_plugin (factory, versioned.get(), pluginId);
        EXPECT_EQ (p != nullptr, c.accepted) << c.version.major << "." << c.version.minor << "." << c.version.revision;

        // Instances made through the raw factory have no Plugin wrapper to own them, so each
        // accepted one is destroyed here.
        if (p != nullptr)
            p->destroy (p);
    }
}

TEST (ClapPlugin, AnswersItsExtensionsAndNothingElse)
{
    EntryScope entry;
    TestHost host;
    Plugin plugin (entry, host);
    ASSERT_TRUE (plugin.isValid());

    for (const char* id : { "clap.state", "clap.render", "clap.track-info/1", "clap.track-info.draft/1", "clap.latency",
                            "clap.audio-ports", "clap.params", "clap.note-ports", "clap.note-name", "clap.timer-support",
                            "clap.posix-fd-support", "clap.tail", "clap.gui" })
        EXPECT_NE (plugin->get_extension (plugin.get(), id), nullptr) << id;

    // Ids must match exactly: a trailing space, upper case, an older draft number, or an extension
    // the module does not implement each give null.
    for (const char* id : { "clap.audio-ports-config", "clap.thread-pool", "clap.track-info.draft/0", "clap.state-context/2",
                            "clap.voice-info", "clap.gui ", "clap.GUI", "" })
        EXPECT_EQ (plugin->get_extension (plugin.get(), id), nullptr) << id;

    EXPECT_EQ (plugin->get_extension (plugin.get(), nullptr), nullptr);

    // Both track-info ids lead to the same interface, and a change notice is taken in.
    const auto* trackInfo = plugin.extension<clap_plugin_track_info_t> (CLAP_EXT_TRACK_INFO);
    // The compatibility id leads to the same interface table, so the two pointers compare equal.
    EXPECT_EQ (trackInfo, plugin.extension<clap_plugin_track_info_t> (CLAP_EXT_TRACK_INFO_COMPAT));
    // No result is checked; the call only has to return.
    trackInfo->changed (plugin.get());
}

TEST (ClapPlugin, FixedAnswersForAnEffectWithoutNotesLatencyOrTail)
{
    EntryScope entry;
    TestHost host;
    Plugin plugin (entry, host);
    ASSERT_TRUE (plugin.isValid());

    const auto* notePorts = plugin.extension<clap_plugin_note_ports_t> (CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ (notePorts->count (plugin.get(), true), 0u);
    EXPECT_EQ (notePorts->count (plugin.get(), false), 0u);
    clap_note_port_info_t noteInfo {};
    EXPECT_FALSE (notePorts->get (plugin.get(), 0, true, &noteInfo));

    const auto* noteName = plugin.extension<clap_plugin_note_name_t> (CLAP_EXT_NOTE_NAME);
    EXPECT_EQ (noteName->count (plugin.get()), 0u);

    // Latency and tail are read after activate, once the sample rate and block sizes are set; both
    // must still report zero.
    ASSERT_TRUE (plugin->activate (plugin.get(), 48000.0, 1, 512));

    // 2x oversampling is on by default and still no latency is reported.
    EXPECT_EQ (plugin.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY)->get (plugin.get()), 0u);
    EXPECT_EQ (plugin.extension<clap_plugin_tail_t> (CLAP_EXT_TAIL)->get (plugin.get()), 0u);

    const auto* render = plugin.extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    EXPECT_FALSE (render->has_hard_realtime_requirement (plugin.get()));
    EXPECT_TRUE (render->set (plugin.get(), CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (render->set (plugin.get(), CLAP_RENDER_REALTIME));
    // Only the two defined render modes are taken; any other value is refused.
    EXPECT_FALSE (render->set (plugin.get(), 7));

    plugin->deactivate (plugin.get());
}

TEST (ClapPlugin, RunsJucesMessageLoopThroughOneHostReactorAtATime)
{
    EntryScope entry;
    TestHost firstHost, secondHost;
    auto first = std::make_unique<Plugin> (entry, firstHost);
    Plugin second (entry, secondHost);
    ASSERT_TRUE (first->isValid());
    ASSERT_TRUE (second.isValid());

    // JUCE's descriptors are the process's, not an instance's: one reactor holds them, and
    // every instance ticks through its own host timer.
    EXPECT_FALSE (firstHost.fds.empty());
    EXPECT_TRUE (secondHost.fds.empty());
    EXPECT_EQ (firstHost.timers.size(), 1u);
    EXPECT_EQ (secondHost.timers.size(), 1u);

    const auto descriptors = firstHost.fds;
    // Destroying the first instance takes its descriptors and its timer off its host, and the same
    // descriptors move to the second host, which now holds exactly what the first held.
    first.reset();

    EXPECT_TRUE (firstHost.fds.empty());
    EXPECT_TRUE (firstHost.timers.empty());
    EXPECT_EQ (secondHost.fds, descriptors);
}

TEST (ClapPlugin, WorksWithAHostThatOffersNoExtensions)
{
    EntryScope entry;
    TestHost host;
    // With offersExtensions false the host answers no extension query, so the plug-in has no host
    // timer or fd support. It must still activate, turn a 256-sample sine block at 44.1 kHz into
    // finite output, and save its state.
    host.offersExtensions = false;
    Plugin plugin (entry, host);
    ASSERT_TRUE (plugin.isValid());

    ASSERT_TRUE (plugin->activate (plugin.get(), 44100.0, 1, 256));
    ASSERT_TRUE (plugin->start_processing (plugin.get()));

    AudioBlock block (256, false);
    block.fillSine (440.0, 44100.0, 0.5f);
    EXPECT_EQ (block.process (plugin), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (block.outputIsFinite());

    plugin->stop_processing (plugin.get());
    plugin->deactivate (plugin.get());

    EXPECT_FALSE (saveState (plugin).empty());
    // Without the host's extensions nothing could be registered, so both lists are still empty
    // after deactivation.
    EXPECT_TRUE (host.fds.empty());
    EXPECT_TRUE (host.timers.empty());
}
