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

// Prepares the processor as a DAW does before playing: a mono layout for one
// channel and stereo otherwise, the rate and block size, then prepareToPlay.
// Returns false when the processor refuses the layout.
bool prepareAsHost (LarkspurAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

// Hands `audio` to processBlock in place, in blocks of `blockSize` samples
// (the last one shorter when the length is not a multiple). `afterBlock` is
// told the number of samples done after each block.
void processInBlocks (LarkspurAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
                      const std::function<void (int)>& afterBlock = {});

// Hosts the processor as a DAW does: prepareAsHost for the buffer's channel
// count, processInBlocks, then releaseResources. `progress` is told the
// fraction done after each block.
RenderSummary renderInPlace (LarkspurAudioProcessor& processor, juce::AudioBuffer<float>& audio,
                             double sampleRate, int blockSize,
                             const std::function<void (double)>& progress = {});

// Sets a parameter to a plain value as a host does. Returns the value it was
// limited to when `plainValue` lies outside the parameter's range.
std::optional<float> setPlainValue (LarkspurAudioProcessor& processor, const juce::String& id, float plainValue);

// A few seconds of synthesised drums: kick, snare and hats in stereo.
juce::AudioBuffer<float> makeDemoClip (double sampleRate);
