#pragma once

#include "Parameters.h"
#include "dsp/Decibels.h"
#include "dsp/GainSmoother.h"
#include "dsp/Saturation.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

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

    // The compressor works through a block in runs of at most this many frames.
    static constexpr int maxRunLength = 64;

    juce::AudioProcessorValueTreeState parameters;

    // The last gain change of the latest block in dB, for the editor's meter.
    std::atomic<float> currentGainReductionDb { 0.0f };

private:
    juce::dsp::IIR::Coefficients<float>::Ptr toneFilterCoefficients;
    juce::OwnedArray<juce::dsp::IIR::Filter<float>> toneFilters;

    std::atomic<float>* thresholdDb;
    std::atomic<float>* attackMs;
    std::atomic<float>* releaseMs;
    std::atomic<float>* kneeDb;
    std::atomic<float>* dryWetStep;
    std::atomic<float>* lumizerAmount;
    std::atomic<float>* outputDb;
    std::atomic<float>* makeupDb;
    std::atomic<float>* ratio;
    std::atomic<float>* boost1On;
    std::atomic<float>* boost2On;
    std::atomic<float>* boost3On;

    float smoothedGain = 1.0f;

    vesper::GainSmoother smoother;
    vesper::Saturation saturation;
    vesper::CachedGain makeupGain, outputGain;

    // The parameter values the compressor reads for each sample.
    struct ChainSettings
    {
        float thresholdDb, kneeDb, ratio, dryWetStep, lumizer, outputDb, makeupDb, boost1, boost2, boost3;
    };

    ChainSettings readChainSettings() const noexcept;
    bool chainSettingsStillAre (const ChainSettings&) const noexcept;
    void keepParametersTheStateDoesNotName (juce::ValueTree& state) const;
    void designToneFilter();
    void runToneFilters (juce::AudioBuffer<float>&);
    template <int FixedChannels>
    void compress (float* const* channels, int numChannels, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkspurAudioProcessor)
};
