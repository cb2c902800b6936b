#pragma once

#include "Parameters.h"
#include "dsp/Decibels.h"
#include "dsp/GainSmoother.h"
#include "dsp/Saturation.h"
#include "dsp/ToneShelf.h"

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
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    // The same chain with `settings` for the whole block, in place of the
    // parameter objects' values: for a plug-in format whose host sets values
    // only between blocks and hands them over itself (LV2's control ports).
    void processBlockWith (juce::AudioBuffer<float>&, const ChainSettings& settings) noexcept;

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

    // The chain's settings as the parameter objects hold them now, and one
    // parameter's value (by its index in parameterTable) in its own units.
    ChainSettings parameterSettings() const noexcept { return chainParameters.read(); }
    float parameterPlainValue (size_t index) const noexcept;

    float getSmoothedGain() const noexcept { return smoothedGain; }

    // The chain reads its parameters at the start of every sub-block of at
    // most this many frames. A change the host makes between blocks applies
    // from the next block's first sample; one written by another thread while
    // a block is processed, from the next sub-block.
    static constexpr int parameterBlockLength = 32;

    juce::AudioProcessorValueTreeState parameters;

    // The gain curve's change for the latest block's last frame in dB: the
    // target the smoothing moves towards (-100 dB or more).
    float currentGainReductionDb() const noexcept;

    // The gain change the audio got at the latest block's last frame in dB:
    // the smoothed gain, after attack and release. The meter shows this.
    float appliedGainChangeDb() const noexcept;

private:
    const ChainParameters chainParameters { parameters };

    vesper::ToneShelf toneShelf;

    float smoothedGain = 1.0f;

    // The two gains behind the readings above, linear, as the audio thread
    // publishes them; the reader's thread takes their logarithms.
    std::atomic<float> targetGain { 1.0f }, appliedGain { 1.0f };

    vesper::GainSmoother smoother;
    vesper::CachedSmoothingCoefficient attackCoefficient, releaseCoefficient;
    vesper::Saturation saturation;
    vesper::CachedGain makeupGain, outputGain;

    // Set by reset(), from any thread; the next block clears the history first.
    std::atomic<bool> historyToForget { false };
    void forgetHistory() noexcept;

    void giveEveryParameterAValue (juce::ValueTree& state) const;
    void saveNonNumbersAsDefaults (juce::ValueTree& state) const;

    template <typename ReadSettings>
    void process (juce::AudioBuffer<float>&, ReadSettings&& readSettings) noexcept;
    template <int NumChannels, typename ReadSettings>
    void compress (float* const* channels, int numSamples, const ChainSettings& firstSettings, ReadSettings& readSettings) noexcept;
    void compressWithoutInput (int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkspurAudioProcessor)
};
