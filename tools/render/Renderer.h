#pragma once

#include "PluginProcessor.h"

#include <functional>

// Levels of one render, for the summary line.
struct RenderSummary
{
    float peakInDb = -100.0f, rmsInDb = -100.0f;
    float peakOutDb = -100.0f, rmsOutDb = -100.0f;
    float largestReductionDb = 0.0f;
};

// Hosts the processor as a DAW does: a layout for the buffer's channel count,
// prepareToPlay, then blocks of `blockSize` samples in place. `progress` is
// told the fraction done after each block.
RenderSummary renderInPlace (LarkspurAudioProcessor& processor, juce::AudioBuffer<float>& audio,
                             double sampleRate, int blockSize,
                             const std::function<void (double)>& progress = {});

// Sets a parameter to a plain value as a host does. Returns the value it was
// limited to when `plainValue` lies outside the parameter's range.
std::optional<float> setPlainValue (LarkspurAudioProcessor& processor, const juce::String& id, float plainValue);

// A few seconds of synthesised drums: kick, snare and hats in stereo.
juce::AudioBuffer<float> makeDemoClip (double sampleRate);
