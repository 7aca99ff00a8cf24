/*
 * Support for editor tests: it builds a processor, opens its editor, and reaches each editor
 * control by its position among the editor's children, checking the control's type. Two recorders
 * listen to the processor. One logs host-side gestures and notifications in order, and the other
 * counts value and gesture callbacks on each parameter. The automate helper sets a parameter as
 * host automation would, so tests can check what the editor and the recorders then see. Both
 * recorders need the processor to outlive them.
 */
#pragma once

#include "FilterGraph.h"
#include "MessagePump.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace varnel::test
{
    /** The editor's children in the order it adds them; the index of each is its position
        among the editor's children, so tests reach every control without private access. */
    enum Child
    {
        // The values run 0 to 34, so numChildren is 35, and childName's table must list the same
        // names in the same order.
        cutoffSlider, cutoffLabel, resonanceSlider, resonanceLabel, driveSlider, driveLabel,
        makeupSlider, makeupLabel, coreLabel, coreBox, colorLabel, colorBox, filterGraph,
        lpfButton, hpfButton, bpfButton, modeLabel, slope6Button, slope18Button, slope24Button,
        slopeLabel, aboutButton, oversamplingBox, presetLabel, bankBox, presetBox,
        prevPresetButton, nextPresetButton, saveButton, loadButton, initButton, undoButton,
        redoButton, menuButton, cornerResizer, numChildren
    };

    inline const char* childName (int index)
    {
        static const char* const names[] = {
            "cutoffSlider", "cutoffLabel", "resonanceSlider", "resonanceLabel", "driveSlider", "driveLabel",
            "makeupSlider", "makeupLabel", "coreLabel", "coreBox", "colorLabel", "colorBox", "filterGraph",
            "lpfButton", "hpfButton", "bpfButton", "modeLabel", "slope6Button", "slope18Button", "slope24Button",
            "slopeLabel", "aboutButton", "oversamplingBox", "presetLabel", "bankBox", "presetBox",
            "prevPresetButton", "nextPresetButton", "saveButton", "loadButton", "initButton", "undoButton",
            "redoButton", "menuButton", "cornerResizer"
        };
        // Out-of-range indices, including numChildren itself, give "?" so an error message can
        // still be built.
        return index >= 0 && index < numChildren ? names[index] : "?";
    }

    /** What a host wrapper hears from the processor: gestures and value notifications. */
    struct HostEvent
    {
        enum Kind { begin, value, end, processorChanged };

        Kind kind;
        int parameterIndex;
        float newValue;

        bool operator== (const HostEvent& other) const
        {
            // Floats are compared exactly, so expected events must carry exactly the value the
            // processor reported.
            return kind == other.kind && parameterIndex == other.parameterIndex && newValue == other.newValue;
        }
    };

    inline std::ostream& operator<< (std::ostream& os, const HostEvent& e)
    {
        static const char* const kinds[] = { "begin", "value", "end", "processorChanged" };
        // Indexes by kind, so this table must follow the order of Kind.
        return os << kinds[e.kind] << "(" << e.parameterIndex << ", " << e.newValue << ")";
    }

    class HostRecorder final : private juce::AudioProcessorListener
    {
    public:
        // Registered for the recorder's whole life; the destructor unregisters, so the processor
        // must outlive the recorder.
        explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostRecorder() override { processor.removeListener (this); }

        std::vector<HostEvent> events;

    private:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
        {
            events.push_back ({ HostEvent::value, index, v });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
            // -1 and 0.0f are fixed fillers, so an expected processorChanged event must use them
            // to compare equal.
            events.push_back ({ HostEvent::processorChanged, -1, 0.0f });
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            // Gesture events have no value, so 0.0f is stored and expected events must use it too.
            events.push_back ({ HostEvent::begin, index, 0.0f });
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ HostEvent::end, index, 0.0f });
        }

        juce::AudioProcessor& processor;
    };

    /** Counts every value change and gesture of every parameter, whoever makes it. */
    class ParameterRecorder final : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit ParameterRecorder (juce::AudioProcessor& p) : processor (p)
        {
            // Listens on each parameter separately, so changes made directly on a parameter are
            // counted as well as host-driven ones.
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
        }

        ~ParameterRecorder() override
        {
            // Unregisters from the list as it is now, which assumes the parameter list has not
            // changed since construction.
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
        }

        int valueChanges = 0;
        int gestureChanges = 0;

    private:
        void parameterValueChanged (int, float) override { ++valueChanges; }
        void parameterGestureChanged (int, bool) override { ++gestureChanges; }

        juce::AudioProcessor& processor;
    };

    /** Sets a parameter as a host's automation does: the value, then the listeners (the
        processor's listeners hear it too), without a gesture. */
    inline void automate (VarnelFilterOruAudioProcessor& processor, const char* parameterID, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (parameterID);
        // A fatal gtest assertion only returns from this void helper, so the caller's test keeps
        // running after a bad ID.
        ASSERT_NE (parameter, nullptr) << parameterID;
        // The plain value is mapped into the 0 to 1 range first, because setValue and the
        // listeners work in that range.
        const float normalised = parameter->convertTo0to1 (plainValue);
        parameter->setValue (normalised);
        // setValue alone tells no one, so this call is what makes parameter and processor
        // listeners hear the change. A HostRecorder logs one value event with no begin or end.
        parameter->sendValueChangedMessageToListeners (normalised);
    }

    inline float rawValue (VarnelFilterOruAudioProcessor& processor, const char* parameterID)
    {
        // Returns the plain value, the same scale automate takes, not the 0 to 1 value.
        return processor.apvts.getRawParameterValue (parameterID)->load();
    }

    /** A processor with an open editor, and typed access to the editor's children. */
    struct EditorFixture : public ::testing::Test
    {
        void openEditor()
        {
            // Must be called before child() and the accessors below, which go through editor.
            editor = std::make_unique<VarnelFilterOruAudioProcessorEditor> (processor);
        }

        // The editor is destroyed before the processor it refers to.
        void TearDown() override { editor.reset(); }

        juce::Component& child (Child c) const
        {
            auto* component = editor->getChildComponent ((int) c);
            // Throws rather than asserting because the accessors must return a reference.
            if (component == nullptr)
                throw std::runtime_error (std::string ("no child ") + childName (c));
            return *component;
        }

        template <typename ComponentType>
        ComponentType& as (Child c) const
        {
            // dynamic_cast guards against the enum and the editor's child order drifting apart.
            auto* typed = dynamic_cast<ComponentType*> (&child (c));
            if (typed == nullptr)
                throw std::runtime_error (std::string ("child of another type: ") + childName (c));
            return *typed;
        }

        juce::Button& button (Child c) const { return as<juce::Button> (c); }
        juce::Label& label (Child c) const { return as<juce::Label> (c); }
        juce::Slider& slider (Child c) const { return as<juce::Slider> (c); }
        juce::ComboBox& comboBox (Child c) const { return as<juce::ComboBox> (c); }
        FilterGraph& graph() const { return as<FilterGraph> (filterGraph); }

        juce::Image render (float scale = 1.0f) const
        {
            // Includes child components. A scale of 2 gives an image twice the editor's width and
            // height.
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        }

        // Declared before editor, so it is constructed first and destroyed after it.
        VarnelFilterOruAudioProcessor processor;
        std::unique_ptr<VarnelFilterOruAudioProcessorEditor> editor;
    };
} // namespace varnel::test
