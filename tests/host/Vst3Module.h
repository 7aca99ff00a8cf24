#pragma once

// The built VST3 module reached as a bare host reaches it: dlopen, the exported entry points and
// the factory, through the SDK's own interface headers. The SDK's definitions (interface IDs,
// FUID) come compiled with the JUCE host library the test links.

#include "HostFixture.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

namespace varnel::test
{
    /** The shared library inside the built bundle. */
    inline juce::File builtVst3Library()
    {
        return builtVst3Bundle().getChildFile ("Contents/x86_64-linux").getChildFile (builtVst3Bundle().getFileNameWithoutExtension() + ".so");
    }

    /** A UTF-16 field of the SDK's structures as text. */
    inline juce::String fromUtf16 (const Steinberg::char16* text)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
    }

    /** A class ID in the SDK's 32-hex-digit text form. */
    inline std::string classIdText (const Steinberg::TUID cid)
    {
        char text[40] = {};
        Steinberg::FUID::fromTUID (cid).toString (text);
        return text;
    }

    /** Holds a counted reference to an SDK interface and releases it at the end. */
    template <typename Interface>
    class ComPtr
    {
    public:
        ComPtr() = default;
        explicit ComPtr (Interface* adopted) noexcept
            : object (adopted)
        {
        }
        ~ComPtr() { reset(); }

        ComPtr (const ComPtr&) = delete;
        ComPtr& operator= (const ComPtr&) = delete;

        ComPtr (ComPtr&& other) noexcept
            : object (std::exchange (other.object, nullptr))
        {
        }

        ComPtr& operator= (ComPtr&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                object = std::exchange (other.object, nullptr);
            }
            return *this;
        }

        void reset() noexcept
        {
            if (object != nullptr)
                object->release();

            object = nullptr;
        }

        /** For an out-parameter of queryInterface or createInstance. */
        void** put() noexcept
        {
            reset();
            return reinterpret_cast<void**> (&object);
        }

        Interface* get() const noexcept { return object; }
        Interface* operator->() const noexcept { return object; }
        Interface& operator*() const noexcept { return *object; }
        explicit operator bool() const noexcept { return object != nullptr; }

        /** Another interface of the same object (empty when the object does not offer it). */
        template <typename Other>
        ComPtr<Other> query() const
        {
            ComPtr<Other> other;
            if (object == nullptr || object->queryInterface (Other::iid, other.put()) != Steinberg::kResultOk)
                other.reset();
            return other;
        }

    private:
        Interface* object = nullptr;
    };

    /** The VST3 component behind an instance loaded through JUCE's hosting (not owned). */
    inline Steinberg::Vst::IComponent* componentOf (const juce::AudioPluginInstance& plugin)
    {
        struct Visitor final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        };

        Visitor visitor;
        plugin.getExtensions (visitor);
        return visitor.component;
    }

    /** The bytes a component hands a host to store with its project. */
    inline juce::MemoryBlock componentState (Steinberg::Vst::IComponent& component)
    {
        Steinberg::MemoryStream stream;

        if (component.getState (&stream) != Steinberg::kResultOk)
            return {};

        return juce::MemoryBlock (stream.getData(), (size_t) stream.getSize());
    }

    /** The least a host application offers: a name, and no host objects. */
    class MinimalHostApplication final : public Steinberg::Vst::IHostApplication
    {
    public:
        Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
        {
            const std::u16string hostName = u"Varnel test host";
            std::memset (name, 0, sizeof (Steinberg::Vst::String128));
            std::memcpy (name, hostName.data(), hostName.size() * sizeof (char16_t));
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid)
                || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Vst::IHostApplication::iid))
            {
                addRef();
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        // Lives on the test's stack; the counts only keep the protocol honest.
        Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
        Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    private:
        std::atomic<int> references { 1 };
    };

    /** The module opened with dlopen and entered through ModuleEntry; left and closed at the end. */
    class Vst3Module
    {
    public:
        using EntryFunction = bool (*) (void*);
        using ExitFunction = bool (*)();
        using FactoryFunction = Steinberg::IPluginFactory* (PLUGIN_API*) ();

        Vst3Module()
        {
            handle = dlopen (builtVst3Library().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
            {
                error = dlerror();
                return;
            }

            moduleEntry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
            moduleExit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));
            getPluginFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));

            if (moduleEntry != nullptr)
                entered = entryResult = moduleEntry (handle);
        }

        ~Vst3Module()
        {
            if (entered && moduleExit != nullptr)
                moduleExit();

            if (handle != nullptr)
                dlclose (handle);
        }

        /** Leaves the module early, to check what ModuleExit answers. */
        bool exit()
        {
            entered = false;
            return moduleExit();
        }

        /** A new reference to the module's factory. */
        ComPtr<Steinberg::IPluginFactory> factory() const
        {
            return ComPtr<Steinberg::IPluginFactory> (getPluginFactory != nullptr ? getPluginFactory() : nullptr);
        }

        void* handle = nullptr;
        std::string error;
        EntryFunction moduleEntry = nullptr;
        ExitFunction moduleExit = nullptr;
        FactoryFunction getPluginFactory = nullptr;
        bool entryResult = false;

    private:
        bool entered = false;

        JUCE_DECLARE_NON_COPYABLE (Vst3Module)
    };

    /** The plug-in's component and controller created through the factory and connected to each
        other, as a host sets them up before it asks the controller anything. */
    struct ConnectedPlugin
    {
        explicit ConnectedPlugin (Steinberg::IPluginFactory& factory)
        {
            Steinberg::PClassInfo component {}, controller {};
            factory.getClassInfo (0, &component);
            factory.getClassInfo (1, &controller);

            if (factory.createInstance (component.cid, Steinberg::Vst::IComponent::iid, this->component.put()) != Steinberg::kResultOk)
                return;

            if (factory.createInstance (controller.cid, Steinberg::Vst::IEditController::iid, this->controller.put()) != Steinberg::kResultOk)
                return;

            componentInitialised = this->component->initialize (&hostApplication) == Steinberg::kResultOk;
            controllerInitialised = this->controller->initialize (&hostApplication) == Steinberg::kResultOk;

            componentPoint = this->component.query<Steinberg::Vst::IConnectionPoint>();
            controllerPoint = this->controller.query<Steinberg::Vst::IConnectionPoint>();

            if (componentPoint && controllerPoint)
                connected = componentPoint->connect (controllerPoint.get()) == Steinberg::kResultOk
                         && controllerPoint->connect (componentPoint.get()) == Steinberg::kResultOk;
        }

        ~ConnectedPlugin()
        {
            if (connected)
            {
                controllerPoint->disconnect (componentPoint.get());
                componentPoint->disconnect (controllerPoint.get());
            }

            componentPoint.reset();
            controllerPoint.reset();

            if (controllerInitialised)
                controller->terminate();

            if (componentInitialised)
                component->terminate();

            controller.reset();
            component.reset();
        }

        bool ready() const { return componentInitialised && controllerInitialised && connected; }

        MinimalHostApplication hostApplication;
        ComPtr<Steinberg::Vst::IComponent> component;
        ComPtr<Steinberg::Vst::IEditController> controller;
        ComPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
        bool componentInitialised = false, controllerInitialised = false, connected = false;

        JUCE_DECLARE_NON_COPYABLE (ConnectedPlugin)
    };
} // namespace varnel::test
