#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

// The identity as the module itself publishes it: the exported entry points and every field of
// the factory and class information, read through the SDK's three factory interfaces.

using namespace varnel::test;

namespace
{
    struct ExpectedClass
    {
        const char* classId;
        const char* category;
    };

    const ExpectedClass expectedClasses[] = {
        { "ABCDEF019182FAEB546D766451656C74", "Audio Module Class" },
        { "ABCDEF011234ABCD546D766451656C74", "Component Controller Class" },
    };

    constexpr Steinberg::int32 manyInstances = 0x7FFFFFFF;
} // namespace

TEST (Vst3Module, ExportsLinuxEntryPointsThatSucceed)
{
    Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.error;

    // Linux's pair stands where Windows has InitDll and ExitDll.
    ASSERT_NE (module.moduleEntry, nullptr);
    ASSERT_NE (module.moduleExit, nullptr);
    ASSERT_NE (module.getPluginFactory, nullptr);
    EXPECT_TRUE (module.entryResult);

    // A second entry, as a second host component in the same process makes it, is also fine.
    EXPECT_TRUE (module.moduleEntry (module.handle));
    EXPECT_TRUE (module.moduleExit());

    EXPECT_TRUE (module.exit());
}

TEST (Vst3Module, FactoryInformation)
{
    Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    auto factory = module.factory();
    ASSERT_TRUE (factory);

    Steinberg::PFactoryInfo info;
    std::memset (static_cast<void*> (&info), 0x55, sizeof (info)); // every byte must come from the factory
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);

    EXPECT_STREQ (info.vendor, "Brenvik");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    EXPECT_EQ (factory->countClasses(), 2);

    // The factory answers all three generations of the interface.
    EXPECT_TRUE (factory.query<Steinberg::IPluginFactory2>());
    EXPECT_TRUE (factory.query<Steinberg::IPluginFactory3>());
}

TEST (Vst3Module, ClassInformationInEveryForm)
{
    Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    auto factory = module.factory();
    ASSERT_TRUE (factory);
    ASSERT_EQ (factory->countClasses(), 2);

    auto factory2 = factory.query<Steinberg::IPluginFactory2>();
    auto factory3 = factory.query<Steinberg::IPluginFactory3>();
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    for (Steinberg::int32 index = 0; index < 2; ++index)
    {
        const auto& expected = expectedClasses[index];
        SCOPED_TRACE (std::string ("class ") + std::to_string (index) + " " + expected.category);

        // IPluginFactory: the plain form.
        Steinberg::PClassInfo plain;
        std::memset (static_cast<void*> (&plain), 0x55, sizeof (plain));
        ASSERT_EQ (factory->getClassInfo (index, &plain), Steinberg::kResultOk);
        EXPECT_EQ (classIdText (plain.cid), expected.classId);
        EXPECT_EQ (plain.cardinality, manyInstances);
        EXPECT_EQ (plain.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_STREQ (plain.category, expected.category);
        EXPECT_STREQ (plain.name, "Varnel Filter Oru");

        // IPluginFactory2: the 8-bit form with the extended fields.
        Steinberg::PClassInfo2 info2;
        std::memset (static_cast<void*> (&info2), 0x55, sizeof (info2));
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), Steinberg::kResultOk);
        EXPECT_EQ (classIdText (info2.cid), expected.classId);
        EXPECT_EQ (info2.cardinality, manyInstances);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Varnel Filter Oru");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, "Fx|Filter");
        EXPECT_STREQ (info2.vendor, "Brenvik");
        EXPECT_STREQ (info2.version, "0.9.0");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.8.0");

        // IPluginFactory3: the UTF-16 form carries the same values.
        Steinberg::PClassInfoW infoW;
        std::memset (static_cast<void*> (&infoW), 0x55, sizeof (infoW));
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), Steinberg::kResultOk);
        EXPECT_EQ (classIdText (infoW.cid), expected.classId);
        EXPECT_EQ (infoW.cardinality, manyInstances);
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (fromUtf16 (infoW.name), "Varnel Filter Oru");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, "Fx|Filter");
        EXPECT_EQ (fromUtf16 (infoW.vendor), "Brenvik");
        EXPECT_EQ (fromUtf16 (infoW.version), "0.9.0");
        EXPECT_EQ (fromUtf16 (infoW.sdkVersion), "VST 3.8.0");
    }
}

TEST (Vst3Module, ClassIdsAreTheCodesAfterTheRoleWords)
{
    Vst3Module module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    auto factory = module.factory();
    ASSERT_TRUE (factory);

    // On Linux the SDK is not COM-compatible: each word is stored most significant byte first,
    // so the codes "Tmvd" and "Qelt" appear as their characters in order.
    const unsigned char component[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'T', 'm', 'v', 'd', 'Q', 'e', 'l', 't' };
    const unsigned char controller[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'T', 'm', 'v', 'd', 'Q', 'e', 'l', 't' };

    Steinberg::PClassInfo info {};
    ASSERT_EQ (factory->getClassInfo (0, &info), Steinberg::kResultOk);
    EXPECT_EQ (std::memcmp (info.cid, component, 16), 0) << classIdText (info.cid);
    ASSERT_EQ (factory->getClassInfo (1, &info), Steinberg::kResultOk);
    EXPECT_EQ (std::memcmp (info.cid, controller, 16), 0) << classIdText (info.cid);

    // The component names its controller by the same ID.
    ConnectedPlugin plugin (*factory);
    ASSERT_TRUE (plugin.component);
    Steinberg::TUID controllerId {};
    ASSERT_EQ (plugin.component->getControllerClassId (controllerId), Steinberg::kResultTrue);
    EXPECT_EQ (classIdText (controllerId), "ABCDEF011234ABCD546D766451656C74");

    // The same scheme names the interface under which the component hands out the object that
    // holds its processor; no factory class carries this ID.
    const Steinberg::TUID processorInterface = { 0x01, 0x01, (char) 0xAB, (char) 0xAB, (char) 0xAB, (char) 0xCD, (char) 0xEF, 0x01, 'T', 'm', 'v', 'd', 'Q', 'e', 'l', 't' };
    ComPtr<Steinberg::FUnknown> holder;
    ASSERT_EQ (plugin.component->queryInterface (processorInterface, holder.put()), Steinberg::kResultOk);
    EXPECT_TRUE (holder);
    EXPECT_EQ (classIdText (processorInterface), "0101ABABABCDEF01546D766451656C74");
}

namespace
{
    /** Names of this process's threads, one entry per thread. */
    std::multiset<std::string> threadNames()
    {
        std::multiset<std::string> names;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.insert (task.getChildFile ("comm").loadFileAsString().trim().toStdString());

        return names;
    }

    /** Waits (up to a hang guard) until the threads are those given; the names at the end. */
    std::multiset<std::string> threadNamesOnceBackTo (const std::multiset<std::string>& expected)
    {
        auto names = threadNames();

        for (int i = 0; i < 400 && names != expected; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            names = threadNames();
        }

        return names;
    }
} // namespace

TEST (Vst3Module, LeavesNoThreadRunningOnceItsObjectsAreGoneAndItIsLeft)
{
    // A host may unload the module as soon as ModuleExit returns: a thread of the module still
    // running then would execute unmapped code. The plug-in's objects start threads of their
    // own (a message thread, a timer thread); every one must be gone by then.
    const auto before = threadNames();

    {
        Vst3Module module;
        ASSERT_NE (module.handle, nullptr) << module.error;

        {
            auto factory = module.factory();
            ASSERT_TRUE (factory);
            ConnectedPlugin plugin (*factory);
            ASSERT_TRUE (plugin.ready());

            auto processor = plugin.component.query<Steinberg::Vst::IAudioProcessor>();
            ASSERT_TRUE (processor);
            Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 512, 48000.0 };
            ASSERT_EQ (processor->setupProcessing (setup), Steinberg::kResultOk);
            ASSERT_EQ (plugin.component->setActive (true), Steinberg::kResultOk);
            EXPECT_EQ (plugin.component->setActive (false), Steinberg::kResultOk);

            // The test sees the module's threads: without them it would prove nothing.
            ASSERT_GT (threadNames().size(), before.size());
        }

        EXPECT_TRUE (module.exit());
        EXPECT_EQ (threadNamesOnceBackTo (before), before) << "threads left running after ModuleExit";
    }
}
