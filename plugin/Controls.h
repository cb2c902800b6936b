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
