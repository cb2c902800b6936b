#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One of the editor's two large knobs, workable without a mouse. The arrow
// keys step it by `keyboardStep` while it has the keyboard focus; a screen
// reader reads its value as `valueText` says it and steps it by the same
// amount. Each change from the keyboard or a screen reader is one
// host-visible gesture, as a drag is.
class Knob final : public juce::Slider
{
public:
    Knob (const juce::String& title, double keyboardStep, std::function<juce::String (double)> valueText);

    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The value as a screen reader reads it.
    juce::String getValueText() const { return valueText (getValue()); }

    // Moves the knob to `newValue` (limited to its range and steps) as one gesture.
    void setValueAsGesture (double newValue);

    double getKeyboardStep() const noexcept { return keyboardStep; }

private:
    const double keyboardStep;
    const std::function<juce::String (double)> valueText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// A boost switch: a toggle that Space, as well as Return, presses while it
// has the keyboard focus, as it does a focused switch on every desktop.
class BoostSwitch final : public juce::ToggleButton
{
public:
    BoostSwitch (const juce::String& label, const juce::String& title);

    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoostSwitch)
};

// Keyboard focus that only the keyboard (and a screen reader) gives the
// controls in `controls`, never a click. JUCE moves the focus on Tab only
// from a component that has it: here Tab or Shift-Tab, pressed in the window
// while none of the controls has the focus, gives it to the first or the last
// in JUCE's Tab order. A click anywhere in `controls` takes the focus back, so
// that keys typed after using the mouse are left to the host. The controls
// themselves must not take the focus on a click
// (setMouseClickGrabsKeyboardFocus (false)).
class KeyboardEntry final : private juce::KeyListener, private juce::MouseListener, private juce::ComponentListener
{
public:
    explicit KeyboardEntry (juce::Component& controls);
    ~KeyboardEntry() override;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    juce::Component& controls;
    // Where the window's keys arrive while no component in it has the focus.
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardEntry)
};
