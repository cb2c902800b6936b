#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws rotary sliders as frames of a filmstrip: square frames stacked from
// the top, the first at the minimum and the last at the maximum. The frame
// size and count come from the picture itself.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Uses the given strip; a null image draws nothing.
    explicit LookAndFeel (juce::Image strip);

    ~LookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    juce::Image knobStrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
