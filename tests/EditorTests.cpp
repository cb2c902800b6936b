#include "BinaryData.h"
#include "FactoryPresets.h"
#include "PluginEditor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
template <typename ComponentType>
std::vector<ComponentType*> childrenOfType (juce::Component& parent)
{
    std::vector<ComponentType*> found;
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child))
            found.push_back (typed);
    return found;
}

// Records what the host sees: value changes and gestures, in order.
struct HostRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        juce::String what;
        float value;
    };
    std::vector<Event> events;
    LarkspurAudioProcessor& processor;

    explicit HostRecorder (LarkspurAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    juce::String idOf (int index) const
    {
        return static_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
    }
    float plainOf (int index, float normalised) const
    {
        return static_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->convertFrom0to1 (normalised);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ idOf (index), plainOf (index, value) });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ "begin " + idOf (index), 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ "end " + idOf (index), 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// The editor lives on the message thread, as in a host; a test acts there
// through onMessageThread, and calls the processor from its own thread where
// a host's other threads would.
class Editor : public ::testing::Test
{
protected:
    LarkspurAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    void open() { editor.reset (processor.createEditor()); }

    // Opened in a window of its own, as a host shows it: only a component on
    // the desktop publishes itself to the platform's accessibility layer.
    void openInAWindow()
    {
        open();
        editor->addToDesktop (0);
    }

    // Shown inside a window as a plug-in format's wrapper makes one: a
    // component on the desktop that comes to the front, asking for the
    // keyboard, when clicked anywhere.
    std::unique_ptr<juce::Component> hostWindow;
    void openInAHostWindow()
    {
        open();
        hostWindow = std::make_unique<juce::Component>();
        hostWindow->setBroughtToFrontOnMouseClick (true);
        hostWindow->setSize (editor->getWidth(), editor->getHeight());
        hostWindow->addAndMakeVisible (*editor);
        hostWindow->addToDesktop (0);
        hostWindow->setVisible (true);
    }
    void TearDown() override
    {
        onMessageThread ([this]
        {
            editor.reset();
            hostWindow.reset();
        });
    }

    juce::ComboBox& presetBox() { return *childrenOfType<juce::ComboBox> (*editor).at (0); }
    std::vector<juce::Slider*> knobs() { return childrenOfType<juce::Slider> (*editor); }
    juce::ToggleButton& boost (int n) { return *childrenOfType<juce::ToggleButton> (*editor).at ((size_t) n - 1); }

    void set (const char* id, float plainValue) { setPlainValue (processor, id, plainValue); }

    // One block of loud audio through the processor, the test's thread
    // playing the audio thread: the compressor reduces the gain.
    void playLoudBlock (float amplitude = 0.9f)
    {
        ASSERT_TRUE (prepareAsHost (processor, 2, 48000.0, 512));
        juce::AudioBuffer<float> loud (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                loud.setSample (ch, i, i % 2 == 0 ? amplitude : -amplitude);
        juce::MidiBuffer midi;
        processor.processBlock (loud, midi);
    }
    float plain (const char* id) { return ::plain (processor, id); }

    std::map<juce::String, float> allValues()
    {
        std::map<juce::String, float> values;
        for (auto* param : processor.getParameters())
        {
            const auto id = static_cast<juce::RangedAudioParameter*> (param)->getParameterID();
            values[id] = plain (id.toRawUTF8());
        }
        return values;
    }
};

TEST_F (Editor, OpensAtItsSizeWithItsControlsWhereThePictureExpectsThem)
{
    onMessageThread ([&]
    {
        open();
        EXPECT_EQ (editor->getWidth(), 561);
        EXPECT_EQ (editor->getHeight(), 354);
        EXPECT_FALSE (editor->isResizable());

        EXPECT_EQ (presetBox().getBounds(), juce::Rectangle<int> (285, 6, 250, 25));
        EXPECT_EQ (boost (1).getBounds(), juce::Rectangle<int> (20, 304, 80, 30));
        EXPECT_EQ (boost (2).getBounds(), juce::Rectangle<int> (120, 304, 80, 30));
        EXPECT_EQ (boost (3).getBounds(), juce::Rectangle<int> (220, 304, 80, 30));
        ASSERT_EQ (knobs().size(), 2u);
        EXPECT_EQ (knobs()[0]->getBounds(), juce::Rectangle<int> (46, 90, 200, 200));
        EXPECT_EQ (knobs()[1]->getBounds(), juce::Rectangle<int> (299, 90, 200, 200));

        for (auto* knob : knobs())
        {
            EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        }
        EXPECT_EQ (boost (1).getButtonText(), "+1 dB");
        EXPECT_EQ (boost (3).getButtonText(), "+3 dB");
        EXPECT_EQ (boost (2).getRadioGroupId(), 1);

        ASSERT_EQ (presetBox().getNumItems(), 10);
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (presetBox().getItemId (i), i + 1);
            EXPECT_EQ (presetBox().getItemText (i), factoryPresets[(size_t) i].name);
        }
    });
}

// Opening the window shows the stored preset and writes nothing.
TEST_F (Editor, OpeningShowsTheStoredPresetAndLeavesEveryParameterAlone)
{
    onMessageThread ([&]
    {
        struct Case { float preset, threshold; const char* shown; };
        for (const auto& c : { Case { 0.0f, -18.0f, "Preset 1 - Drums" }, Case { 6.0f, -30.0f, "Preset 7 - Tight Pads" } })
        {
            SCOPED_TRACE (c.shown);
            set ("preset", c.preset);
            set ("threshold", c.threshold);
            const auto before = allValues();

            HostRecorder host (processor);
            open();
            EXPECT_EQ (presetBox().getText(), c.shown);
            EXPECT_EQ (allValues(), before);
            EXPECT_TRUE (host.events.empty());

            editor.reset();
            open(); // and again: nothing accumulates
            EXPECT_EQ (allValues(), before);
            editor.reset();
        }
    });
}

TEST_F (Editor, PickingAnEntryWritesItsRowInOrderWithoutAGesture)
{
    onMessageThread ([&]
    {
        open();
        for (int index = 9; index >= 0; --index) // 9 first: the box starts on entry 1
        {
            const auto& row = factoryPresets[(size_t) index];
            SCOPED_TRACE (row.name);
            set ("output", 3.0f);
            const auto output = plain ("output");

            HostRecorder host (processor);
            presetBox().setSelectedId (index + 1, juce::sendNotificationSync);

            const std::vector<std::pair<juce::String, float>> expected = {
                { "threshold", row.thresholdDb }, { "attack", row.attackMs }, { "release", row.releaseMs },
                { "ratio", row.ratio }, { "knee", row.kneeDb }, { "preset", (float) index },
            };
            ASSERT_EQ (host.events.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i)
            {
                EXPECT_EQ (host.events[i].what, expected[i].first);
                EXPECT_NEAR (host.events[i].value, expected[i].second, 1e-4f);
                EXPECT_NEAR (plain (expected[i].first.toRawUTF8()), expected[i].second, 1e-4f);
            }
            EXPECT_EQ (plain ("output"), output);
        }

        // Entries 4 and 6 share their values: the second pick changes "preset" only.
        presetBox().setSelectedId (4, juce::sendNotificationSync);
        auto before = allValues();
        presetBox().setSelectedId (6, juce::sendNotificationSync);
        before["preset"] = 5.0f;
        EXPECT_EQ (allValues(), before);

        // The entry already shown, no entry, or another box: nothing is written.
        HostRecorder host (processor);
        auto& handler = dynamic_cast<LarkspurAudioProcessorEditor&> (*editor);
        presetBox().setSelectedId (6, juce::sendNotificationSync);
        presetBox().setSelectedId (0, juce::dontSendNotification);
        handler.comboBoxChanged (&presetBox());
        juce::ComboBox otherBox;
        otherBox.addItem ("Preset 1 - Drums", 1);
        otherBox.setSelectedId (1, juce::dontSendNotification);
        handler.comboBoxChanged (&otherBox);
        EXPECT_TRUE (host.events.empty());
    });
}

TEST_F (Editor, PresetSetByTheHostMovesTheBoxAndNothingElse)
{
    onMessageThread ([&]
    {
        set ("threshold", -40.0f);
        set ("preset", 4.0f); // no editor: only "preset" changes
        EXPECT_EQ (plain ("threshold"), -40.0f);

        open();
        EXPECT_EQ (presetBox().getText(), "Preset 5 - Clicky Bass");
        const auto before = allValues();

        set ("preset", 8.0f);
        EXPECT_EQ (presetBox().getText(), "Preset 9 - Guitars");
        auto expected = before;
        expected["preset"] = 8.0f;
        EXPECT_EQ (allValues(), expected);
    });
}

TEST_F (Editor, RestoringAStateWithTheEditorOpenYieldsExactlyTheSavedValues)
{
    LarkspurAudioProcessor source;
    for (const auto& [id, value] : { std::pair { "threshold", -33.3f }, { "attack", 12.0f }, { "release", 444.0f },
                                     { "ratio", 7.5f }, { "knee", 9.0f }, { "preset", 6.0f } })
        setPlainValue (source, id, value);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    const auto restore = [&] { processor.setStateInformation (blob.getData(), (int) blob.getSize()); };
    const auto showsTheRestoredPreset = [&] { return presetBox().getText() == "Preset 7 - Tight Pads"; };

    for (const bool onTheMessageThread : { true, false })
    {
        SCOPED_TRACE (onTheMessageThread ? "message thread" : "another thread");
        set ("preset", 0.0f);
        onMessageThread ([&] { open(); });
        ASSERT_EQ (onMessageThread ([&] { return presetBox().getSelectedId(); }), 1);

        if (onTheMessageThread)
        {
            EXPECT_TRUE (onMessageThread ([&] { restore(); return showsTheRestoredPreset(); }));
        }
        else
        {
            restore();
            // The attachments catch up on the message thread.
            EXPECT_TRUE (waitUntil ([&] { return onMessageThread (showsTheRestoredPreset); }));
        }

        for (const auto* id : { "threshold", "attack", "release", "ratio", "knee", "preset" })
            EXPECT_EQ (plain (id), source.parameters.getRawParameterValue (id)->load()) << id;
        onMessageThread ([&] { editor.reset(); });
    }
}

TEST_F (Editor, BoostButtonsFormARadioGroupButShowARestoredStateAsItIs)
{
    onMessageThread ([&]
    {
        set ("boost1", 1.0f);
        set ("boost3", 1.0f);
        open();
        EXPECT_TRUE (boost (1).getToggleState());
        EXPECT_FALSE (boost (2).getToggleState());
        EXPECT_TRUE (boost (3).getToggleState());
    });

    // A click is a message posted to the message thread; the loop delivers
    // messages in order, so it has been handled when the next work runs.
    HostRecorder host (processor);
    onMessageThread ([&] { boost (2).triggerClick(); });
    onMessageThread ([&]
    {
        EXPECT_EQ (plain ("boost1"), 0.0f);
        EXPECT_EQ (plain ("boost2"), 1.0f);
        EXPECT_EQ (plain ("boost3"), 0.0f);

        // The others are turned off, and written, before the clicked one is.
        std::vector<juce::String> writes;
        for (const auto& event : host.events)
            if (! event.what.startsWith ("begin") && ! event.what.startsWith ("end"))
                writes.push_back (event.what + (event.value > 0.5f ? " on" : " off"));
        ASSERT_FALSE (writes.empty());
        EXPECT_EQ (writes.back(), "boost2 on");
        EXPECT_NE (std::find (writes.begin(), writes.end(), "boost1 off"), writes.end());
        EXPECT_NE (std::find (writes.begin(), writes.end(), "boost3 off"), writes.end());

        // Clicking the lit one changes nothing.
        host.events.clear();
        boost (2).triggerClick();
    });
    onMessageThread ([&]
    {
        EXPECT_TRUE (boost (2).getToggleState());
        EXPECT_EQ (plain ("boost2"), 1.0f);
        EXPECT_TRUE (host.events.empty());

        // A boost turned on by the host lights its button and turns the others off.
        set ("boost3", 1.0f);
        EXPECT_TRUE (boost (3).getToggleState());
        EXPECT_FALSE (boost (2).getToggleState());
        EXPECT_EQ (plain ("boost2"), 0.0f);
    });
}

TEST_F (Editor, MissingPicturesLeaveADarkGreyWindowAndInvisibleButWorkingKnobs)
{
    onMessageThread ([&]
    {
        editor = std::make_unique<LarkspurAudioProcessorEditor> (processor, juce::Image(), juce::Image());
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        // Away from the controls, and where the knobs are: all plain dark grey.
        for (const auto point : { juce::Point<int> (10, 80), juce::Point<int> (146, 190), juce::Point<int> (399, 190),
                                  juce::Point<int> (550, 200) })
            EXPECT_EQ (snapshot.getPixelAt (point.x, point.y), juce::Colours::darkgrey) << point.toString();

        knobs()[1]->setValue (1.0, juce::sendNotificationSync);
        EXPECT_EQ (plain ("lumizer"), 1.0f);
    });
}

TEST_F (Editor, ThePictureFillsTheWindow)
{
    onMessageThread ([&]
    {
        open();
        const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto background = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
        ASSERT_TRUE (background.isValid());
        EXPECT_EQ (snapshot.getPixelAt (10, 80), background.getPixelAt (10, 80));
        EXPECT_EQ (snapshot.getPixelAt (280, 200), background.getPixelAt (280, 200));
    });
}

TEST_F (Editor, MeterFollowsTheGainReduction)
{
    const juce::Rectangle<int> meterArea (324, 310, 212, 18);
    const auto meter = [&] { return onMessageThread ([&] { return editor->createComponentSnapshot (meterArea, true, 1.0f); }); };
    onMessageThread ([&] { open(); });
    const auto quiet = meter();

    playLoudBlock();
    ASSERT_LT (processor.appliedGainChangeDb(), -5.0f);

    // The bar grows from the right: the right end lights up, the left does not.
    const auto brightness = [] (const juce::Image& image, int x) { return image.getPixelAt (x, 9).getBrightness(); };
    EXPECT_TRUE (waitUntil ([&] { return brightness (meter(), 200) > brightness (quiet, 200) + 0.2f; }));
    const auto reducing = meter();
    EXPECT_GT (brightness (reducing, 200), brightness (quiet, 200) + 0.2f);
    EXPECT_NEAR (brightness (reducing, 5), brightness (quiet, 5), 0.05f);
}
} // namespace

// What a screen reader finds in the window: each control with its role and
// title, in the order Tab visits them and a reader's navigation reads them,
// with its value as a user would say it; the meter last, read-only. The
// window itself carries the plug-in's name and a description.
TEST_F (Editor, ScreenReadersFindEveryControlTitledInReadingOrder)
{
    onMessageThread ([&]
    {
        set ("drywet", 1.0f);
        set ("lumizer", 1.5f);
        set ("preset", 2.0f);
        openInAWindow();
        auto* window = editor->getAccessibilityHandler();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), "Vesper Comp");
        EXPECT_TRUE (window->getDescription().contains ("Compressor"));

        struct Expected { juce::AccessibilityRole role; const char* title; juce::String value; bool readOnly; };
        const Expected expected[] = {
            { juce::AccessibilityRole::comboBox, "Factory preset", factoryPresets[2].name, true }, // picked from its menu
            { juce::AccessibilityRole::slider, "Dry/Wet", "step 1, 12.5 % wet", false },
            { juce::AccessibilityRole::slider, "Lumizer", "1.50", false },
            { juce::AccessibilityRole::radioButton, "Boost +1 dB", "On", true },
            { juce::AccessibilityRole::radioButton, "Boost +2 dB", "Off", true },
            { juce::AccessibilityRole::radioButton, "Boost +3 dB", "Off", true },
            { juce::AccessibilityRole::progressBar, "Meter", "gain reduction 0.0 dB", true },
        };
        const auto children = window->getChildren();
        ASSERT_EQ (children.size(), std::size (expected));
        for (size_t i = 0; i < children.size(); ++i)
        {
            SCOPED_TRACE (expected[i].title);
            EXPECT_EQ (children[i]->getRole(), expected[i].role);
            EXPECT_EQ (children[i]->getTitle(), expected[i].title);
            auto* value = children[i]->getValueInterface();
            ASSERT_NE (value, nullptr);
            EXPECT_EQ (value->getCurrentValueAsString(), expected[i].value);
            EXPECT_EQ (value->isReadOnly(), expected[i].readOnly);
        }

        // Tab visits the six controls in the same order; the meter takes no focus.
        const auto tabOrder = editor->createKeyboardFocusTraverser()->getAllComponents (editor.get());
        ASSERT_EQ (tabOrder.size(), 6u);
        for (size_t i = 0; i < tabOrder.size(); ++i)
            EXPECT_EQ (&tabOrder[i]->getAccessibilityHandler()->getComponent(), &children[i]->getComponent()) << i;

        // Every Dry/Wet step reads with its wet share.
        auto* dryWet = children[1]->getValueInterface();
        const char* steps[] = { "step 0, 0 % wet", "step 1, 12.5 % wet", "step 2, 25 % wet", "step 3, 50 % wet", "step 4, 75 % wet" };
        for (int step = 0; step <= 4; ++step)
        {
            set ("drywet", (float) step);
            EXPECT_EQ (dryWet->getCurrentValueAsString(), steps[step]);
        }
    });
}

// A change made without a mouse is what the same change with the mouse is:
// one gesture the host records, for a knob set by a screen reader or stepped
// with the arrow keys, and a boost pressed by a reader's action or Space.
TEST_F (Editor, KeyboardAndScreenReaderChangesAreHostGestures)
{
    HostRecorder host (processor);
    const auto gesture = [] (const char* id, float value)
    {
        return std::vector<std::pair<juce::String, float>> { { juce::String ("begin ") + id, 0.0f }, { id, value },
                                                             { juce::String ("end ") + id, 0.0f } };
    };
    const auto recorded = [&host]
    {
        std::vector<std::pair<juce::String, float>> events;
        for (const auto& event : host.events)
            events.emplace_back (event.what, event.value);
        host.events.clear();
        return events;
    };
    const auto control = [&] (const char* title)
    {
        for (auto* child : editor->getAccessibilityHandler()->getChildren())
            if (child->getTitle() == title)
                return child;
        ADD_FAILURE() << "no control titled " << title;
        return editor->getAccessibilityHandler();
    };

    onMessageThread ([&]
    {
        openInAWindow();
        host.events.clear();

        // A screen reader sets Dry/Wet through its value, and steps Lumizer by its increment.
        control ("Dry/Wet")->getValueInterface()->setValue (1.0);
        EXPECT_EQ (plain ("drywet"), 1.0f);
        EXPECT_EQ (recorded(), gesture ("drywet", 1.0f));
        // Set back from its own text, as readers set a value they were read; text without a number is ignored.
        control ("Dry/Wet")->getValueInterface()->setValueAsString ("step 2, 25 % wet");
        EXPECT_EQ (recorded(), gesture ("drywet", 2.0f));
        control ("Dry/Wet")->getValueInterface()->setValueAsString ("wet");
        EXPECT_TRUE (recorded().empty());
        control ("Dry/Wet")->getValueInterface()->setValue (1.0);
        host.events.clear();
        auto* lumizer = control ("Lumizer")->getValueInterface();
        EXPECT_DOUBLE_EQ (lumizer->getRange().getInterval(), 0.1);
        lumizer->setValue (lumizer->getCurrentValue() + lumizer->getRange().getInterval());
        EXPECT_NEAR (plain ("lumizer"), 3.1f, 1e-5f);
        ASSERT_EQ (host.events.size(), 3u);
        EXPECT_EQ (host.events.front().what, "begin lumizer");
        EXPECT_EQ (host.events.back().what, "end lumizer");
        host.events.clear();

        // The arrow keys, on the focused knobs: Dry/Wet one step, Lumizer a tenth.
        auto& dryWetKnob = control ("Dry/Wet")->getComponent();
        EXPECT_TRUE (dryWetKnob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        EXPECT_EQ (recorded(), gesture ("drywet", 2.0f));
        EXPECT_TRUE (dryWetKnob.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
        EXPECT_EQ (recorded(), gesture ("drywet", 1.0f));
        auto& lumizerKnob = control ("Lumizer")->getComponent();
        EXPECT_TRUE (lumizerKnob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
        EXPECT_NEAR (plain ("lumizer"), 3.0f, 1e-5f);
        host.events.clear();

        // A reader's press on "Boost +3 dB" (a click, delivered by the message loop).
        control ("Boost +3 dB")->getActions().invoke (juce::AccessibilityActionType::press);
    });
    onMessageThread ([&]
    {
        EXPECT_EQ (plain ("boost3"), 1.0f);
        EXPECT_EQ (plain ("boost1"), 0.0f);
        ASSERT_FALSE (host.events.empty());
        EXPECT_EQ (host.events.back().what, "end boost3");
        host.events.clear();

        // Space on the focused "Boost +2 dB".
        EXPECT_TRUE (control ("Boost +2 dB")->getComponent().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    });
    onMessageThread ([&]
    {
        EXPECT_EQ (plain ("boost2"), 1.0f);
        EXPECT_EQ (plain ("boost3"), 0.0f);
        ASSERT_FALSE (host.events.empty());
        EXPECT_EQ (host.events.back().what, "end boost2");
    });
}

// Only Tab and Shift-Tab give a control the keyboard. A click, on any control
// or on the window, leaves them all without it, and the keys pressed then
// change nothing: they are the host's. Both go through the window as the
// desktop delivers them, and the window comes to the front on a click, as
// the plug-in formats' windows do.
TEST_F (Editor, OnlyTabGivesAControlTheKeysNeverAClick)
{
    HostRecorder host (processor);
    const auto press = [&] (int keyCode, juce::ModifierKeys modifiers = {})
    {
        hostWindow->getPeer()->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
    };
    const auto click = [&] (juce::Point<int> at)
    {
        for (const auto buttons : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::noModifiers })
            hostWindow->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(),
                                                     juce::ModifierKeys (buttons), juce::MouseInputSource::defaultPressure,
                                                     juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };
    const auto focusedControl = [&]() -> juce::Component*
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return editor->isParentOf (focused) ? focused : nullptr;
    };
    // What has the keyboard while the clicked component handles the click,
    // before the editor hears of it.
    struct FocusDuringClick final : juce::MouseListener
    {
        juce::Component* focused = nullptr;
        void mouseDown (const juce::MouseEvent&) override { focused = juce::Component::getCurrentlyFocusedComponent(); }
    } duringClick;

    // Each control at its centre (the meter's clicks go to the window), and the window itself.
    std::vector<std::pair<juce::String, juce::Point<int>>> clicks;
    onMessageThread ([&]
    {
        openInAHostWindow();
        for (auto* control : editor->getAccessibilityHandler()->getChildren())
            clicks.emplace_back (control->getTitle(), control->getComponent().getBounds().getCentre());
    });
    clicks.emplace_back ("the window", juce::Point<int> (10, 80));

    for (const auto& [what, at] : clicks)
    {
        SCOPED_TRACE (what);
        onMessageThread ([&]
        {
            auto* clicked = editor->getComponentAt (at);
            clicked->addMouseListener (&duringClick, false);
            click (at);
            clicked->removeMouseListener (&duringClick);
            EXPECT_FALSE (editor->isParentOf (duringClick.focused));
        });
        onMessageThread ([] { juce::PopupMenu::dismissAllActiveMenus(); }); // the preset box's, opened by its click
        onMessageThread ([&]
        {
            EXPECT_EQ (focusedControl(), nullptr);
            host.events.clear();
            for (const auto key : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey,
                                    juce::KeyPress::rightKey, juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
                press (key);
            EXPECT_TRUE (host.events.empty());
        });
    }

    onMessageThread ([&]
    {
        // Tab enters at the preset box and moves on to Dry/Wet, which → steps.
        press (juce::KeyPress::tabKey);
        EXPECT_EQ (focusedControl(), &presetBox());
        press (juce::KeyPress::tabKey);
        EXPECT_EQ (focusedControl(), knobs().at (0));
        const auto dryWet = plain ("drywet");
        press (juce::KeyPress::rightKey);
        EXPECT_EQ (plain ("drywet"), dryWet + 1.0f);

        // A click takes the keyboard back; Shift-Tab enters at the last boost.
        click ({ 10, 80 });
        EXPECT_EQ (focusedControl(), nullptr);
        press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
        EXPECT_EQ (focusedControl(), &boost (3));
    });
}

// The meter's spoken value follows the gain the audio gets, at a pace a
// screen reader can follow: at once when nothing was spoken for a second,
// then not again within a second. The meter runs on the test's clock, so that
// a loaded machine stretches neither the second nor the test's view of it.
TEST_F (Editor, MetersSpokenValueFollowsTheAppliedGain)
{
    // Read by the meter once on each tick of the editor's timer.
    struct Clock
    {
        std::atomic<juce::uint32> now { 10000 };
        std::atomic<int> reads { 0 };
    };
    const auto clock = std::make_shared<Clock>();
    onMessageThread ([&]
    {
        openInAWindow();
        childrenOfType<GainReductionMeter> (*editor).at (0)->setClock ([clock]
        {
            ++clock->reads;
            return clock->now.load();
        });
    });
    // A tick reads the processor's gain before the clock, so the second tick
    // to read the clock after this call has seen everything done before it.
    const auto twoTicks = [&]
    {
        const auto target = clock->reads + 2;
        return waitUntil ([&] { return clock->reads >= target; });
    };
    const auto spoken = [&]
    {
        return onMessageThread ([&]
        {
            for (auto* child : editor->getAccessibilityHandler()->getChildren())
                if (child->getRole() == juce::AccessibilityRole::progressBar)
                    return child->getValueInterface()->getCurrentValueAsString();
            return juce::String();
        });
    };
    const auto spokenFor = [] (float gainChangeDb)
    {
        return "gain reduction " + juce::String (std::round (-gainChangeDb * 10.0f) / 10.0f, 1) + " dB";
    };
    EXPECT_EQ (spoken(), "gain reduction 0.0 dB");

    playLoudBlock();
    const auto first = spokenFor (processor.appliedGainChangeDb());
    ASSERT_NE (first, "gain reduction 0.0 dB");
    ASSERT_TRUE (twoTicks());
    EXPECT_EQ (spoken(), first);

    // The reduction changes at once; the spoken value a second after the last change.
    playLoudBlock (0.45f);
    const auto next = spokenFor (processor.appliedGainChangeDb());
    ASSERT_NE (next, first);
    clock->now += GainReductionMeter::spokenIntervalMs - 1;
    ASSERT_TRUE (twoTicks());
    EXPECT_EQ (spoken(), first);
    ++clock->now;
    ASSERT_TRUE (twoTicks());
    EXPECT_EQ (spoken(), next);
}
