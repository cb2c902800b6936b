#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A slim bar that shows the compressor's gain reduction, growing from the
// right towards the left, with a tick that holds the largest recent reduction.
// It draws no text and takes no mouse input.
class GainReductionMeter : public juce::Component
{
public:
    // The reduction that fills the whole bar.
    static constexpr float fullScaleDb = 24.0f;

    GainReductionMeter();

    // Reductions are positive dB; gains above unity show as no reduction.
    void setReduction (float currentDb, float recentPeakDb);

    void paint (juce::Graphics&) override;

private:
    float current = 0.0f, peak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
