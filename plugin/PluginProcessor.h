#pragma once

#include "Parameters.h"
#include "dsp/Decibels.h"
#include "dsp/GainSmoother.h"
#include "dsp/Saturation.h"
#include "dsp/ToneShelf.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <utility>

class LarkspurAudioProcessor final : public juce::AudioProcessor
{
public:
    LarkspurAudioProcessor();
    ~LarkspurAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    float getSmoothedGain() const noexcept { return smoothedGain; }

    // The chain reads its parameters at the start of every sub-block of at
    // most this many frames. A change the host makes between blocks applies
    // from the next block's first sample; one written by another thread while
    // a block is processed, from the next sub-block.
    static constexpr int parameterBlockLength = 32;

    juce::AudioProcessorValueTreeState parameters;

    // The last gain change of the latest block in dB, for the editor's meter.
    std::atomic<float> currentGainReductionDb { 0.0f };

    // Every parameter value the chain reads, taken at one moment.
    struct ChainSettings
    {
        float thresholdDb, attackMs, releaseMs, kneeDb, dryWetStep, lumizer, outputDb, makeupDb, ratio, boost1, boost2, boost3;
    };

private:
    // Where each field of ChainSettings comes from; the twelve raw value
    // pointers below follow this order.
    static constexpr std::pair<const char*, float ChainSettings::*> chainParameters[] = {
        { ParameterIDs::threshold, &ChainSettings::thresholdDb }, { ParameterIDs::attack, &ChainSettings::attackMs },
        { ParameterIDs::release, &ChainSettings::releaseMs },     { ParameterIDs::knee, &ChainSettings::kneeDb },
        { ParameterIDs::dryWet, &ChainSettings::dryWetStep },     { ParameterIDs::lumizer, &ChainSettings::lumizer },
        { ParameterIDs::output, &ChainSettings::outputDb },       { ParameterIDs::makeup, &ChainSettings::makeupDb },
        { ParameterIDs::ratio, &ChainSettings::ratio },           { ParameterIDs::boost1, &ChainSettings::boost1 },
        { ParameterIDs::boost2, &ChainSettings::boost2 },         { ParameterIDs::boost3, &ChainSettings::boost3 },
    };

    juce::dsp::IIR::Coefficients<float>::Ptr toneFilterCoefficients;
    vesper::ToneShelfFilter toneFilters;

    std::array<std::atomic<float>*, std::size (chainParameters)> chainParameterValues;

    float smoothedGain = 1.0f;

    vesper::GainSmoother smoother;
    vesper::Saturation saturation;
    vesper::CachedGain makeupGain, outputGain;

    ChainSettings readChainSettings() const noexcept;
    void giveEveryParameterAValue (juce::ValueTree& state) const;
    vesper::ShelfCoefficients designToneShelf (float lumizer);
    template <int FixedChannels>
    void compress (float* const* channels, int numChannels, int numSamples, const vesper::ShelfCoefficients&) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkspurAudioProcessor)
};
