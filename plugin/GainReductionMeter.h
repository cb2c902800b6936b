#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A slim bar that shows the compressor's gain reduction, growing from the
// right towards the left, with a tick that holds the largest recent reduction.
// It draws no text and takes no mouse input. Screen readers read it as a
// read-only value ("gain reduction 3.2 dB"), which follows the bar at most
// once every spokenIntervalMs: a reader announcing every change of a moving
// meter would say nothing else.
class GainReductionMeter : public juce::Component
{
public:
    // The reduction that fills the whole bar.
    static constexpr float fullScaleDb = 24.0f;

    static constexpr juce::uint32 spokenIntervalMs = 1000;

    GainReductionMeter();

    // Reductions are positive dB; gains above unity show as no reduction.
    void setReduction (float currentDb, float recentPeakDb);

    // What a screen reader reads.
    juce::String getSpokenText() const;

    // The clock, in milliseconds, that spokenIntervalMs is measured on: JUCE's
    // millisecond counter, or a test's own.
    void setClock (std::function<juce::uint32()> millisecondClock) { clock = std::move (millisecondClock); }

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    float current = 0.0f, peak = 0.0f;
    float spoken = 0.0f;
    juce::uint32 lastSpokenChangeMs = 0;
    std::function<juce::uint32()> clock = juce::Time::getMillisecondCounter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
