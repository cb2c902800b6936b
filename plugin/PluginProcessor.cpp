#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "StateGuard.h"
#include "dsp/GainCurve.h"
#include "dsp/InputDrive.h"
#include "dsp/PeakDetector.h"
#include "dsp/ToneShelf.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, float min, float max,
                                     float interval, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> { min, max, interval, 1.0f },
                                                                 defaultValue,
                                                                 juce::AudioParameterFloatAttributes {}));
    };
    const auto addInt = [&layout] (const char* id, const char* name, int min, int max, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, min, max,
                                                               defaultValue, juce::AudioParameterIntAttributes {}));
    };
    const auto addSwitch = [&layout] (const char* id, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    };

    addFloat (ParameterIDs::threshold, "Threshold", -60.0f, 0.0f, 0.1f, -18.0f);
    addFloat (ParameterIDs::attack, "Attack", 0.1f, 200.0f, 0.1f, 3.0f);
    addFloat (ParameterIDs::release, "Release", 10.0f, 2000.0f, 1.0f, 100.0f);
    addFloat (ParameterIDs::knee, "Knee", 0.0f, 40.0f, 1.0f, 0.0f);
    addInt (ParameterIDs::dryWet, "Dry/Wet", 0, 4, 3);
    addFloat (ParameterIDs::lumizer, "Lumizer", 0.0f, 4.0f, 0.0f, 3.0f);
    addFloat (ParameterIDs::ratio, "Ratio", 1.0f, 20.0f, 0.1f, 2.0f);
    addFloat (ParameterIDs::output, "Output gain", -18.0f, 18.0f, 0.1f, 0.0f);
    addFloat (ParameterIDs::makeup, "Makeup Gain", 0.0f, 24.0f, 0.1f, 0.0f);
    addSwitch (ParameterIDs::boost1, "+1 dB", true);
    addSwitch (ParameterIDs::boost2, "+2 dB", false);
    addSwitch (ParameterIDs::boost3, "+3 dB", false);
    addInt (ParameterIDs::preset, "Preset", 0, 9, 0);

    return layout;
}

LarkspurAudioProcessor::LarkspurAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout()),
      toneFilterCoefficients (new juce::dsp::IIR::Coefficients<float> (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)),
      thresholdDb (parameters.getRawParameterValue (ParameterIDs::threshold)),
      attackMs (parameters.getRawParameterValue (ParameterIDs::attack)),
      releaseMs (parameters.getRawParameterValue (ParameterIDs::release)),
      kneeDb (parameters.getRawParameterValue (ParameterIDs::knee)),
      dryWetStep (parameters.getRawParameterValue (ParameterIDs::dryWet)),
      lumizerAmount (parameters.getRawParameterValue (ParameterIDs::lumizer)),
      outputDb (parameters.getRawParameterValue (ParameterIDs::output)),
      makeupDb (parameters.getRawParameterValue (ParameterIDs::makeup)),
      ratio (parameters.getRawParameterValue (ParameterIDs::ratio)),
      boost1On (parameters.getRawParameterValue (ParameterIDs::boost1)),
      boost2On (parameters.getRawParameterValue (ParameterIDs::boost2)),
      boost3On (parameters.getRawParameterValue (ParameterIDs::boost3))
{
}

LarkspurAudioProcessor::~LarkspurAudioProcessor() = default;

const juce::String LarkspurAudioProcessor::getName() const { return "Vesper Comp"; }

double LarkspurAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LarkspurAudioProcessor::acceptsMidi() const { return false; }
bool LarkspurAudioProcessor::producesMidi() const { return false; }
bool LarkspurAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LarkspurAudioProcessor::createEditor()
{
    return new LarkspurAudioProcessorEditor (*this);
}

bool LarkspurAudioProcessor::hasEditor() const { return true; }

// The factory presets live in the editor; the host sees a single program.
int LarkspurAudioProcessor::getNumPrograms() { return 1; }
int LarkspurAudioProcessor::getCurrentProgram() { return 0; }
void LarkspurAudioProcessor::setCurrentProgram (int) {}
const juce::String LarkspurAudioProcessor::getProgramName (int) { return {}; }
void LarkspurAudioProcessor::changeProgramName (int, const juce::String&) {}

void LarkspurAudioProcessor::prepareToPlay (double, int)
{
    smoothedGain = 1.0f;
    currentGainReductionDb.store (0.0f, std::memory_order_relaxed);

    const auto numOutputs = getTotalNumOutputChannels();

    while (toneFilters.size() > numOutputs)
        toneFilters.removeLast();

    while (toneFilters.size() < numOutputs)
        toneFilters.add (new juce::dsp::IIR::Filter<float> (toneFilterCoefficients));

    for (auto* filter : toneFilters)
        filter->reset();
}

void LarkspurAudioProcessor::releaseResources() {}

void LarkspurAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    designToneFilter();
    runToneFilters (buffer);

    const auto sampleRate = getSampleRate();
    smoother.attackCoefficient = vesper::smoothingCoefficient (sampleRate, attackMs->load());
    smoother.releaseCoefficient = vesper::smoothingCoefficient (sampleRate, releaseMs->load());

    const auto numCompressed = juce::jmin (numInputs, buffer.getNumChannels());
    auto* const* channels = buffer.getArrayOfWritePointers();

    switch (numCompressed)
    {
        case 1:  compress<1> (channels, 1, numSamples); break;
        case 2:  compress<2> (channels, 2, numSamples); break;
        default: compress<0> (channels, numCompressed, numSamples); break;
    }
}

void LarkspurAudioProcessor::designToneFilter()
{
    // All filters share this one set, so one design per block retunes them all.
    *toneFilterCoefficients = vesper::designToneShelf (getSampleRate(), lumizerAmount->load());
}

void LarkspurAudioProcessor::runToneFilters (juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();

    // A NaN or infinity would settle in a filter's state and silence the
    // stream for good; such samples, and absurdly large ones (beyond
    // +600 dBFS, where the arithmetic below would overflow), count as silence.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::abs (samples[i]) <= 1.0e30f ? samples[i] : 0.0f;
    }

    // A channel the host never prepared has no filter of its own.
    const auto numFiltered = juce::jmin (buffer.getNumChannels(), toneFilters.size());

    if (numFiltered == 2)
    {
        // Each filter's recursion is one long chain of dependent operations;
        // running the two side by side lets the processor overlap them.
        // processSample does process()'s arithmetic for one sample, and
        // process() ends each call by snapping tiny state values to zero, so
        // the pair does the same: the output is identical.
        auto& left = *toneFilters.getUnchecked (0);
        auto& right = *toneFilters.getUnchecked (1);
        auto* leftSamples = buffer.getWritePointer (0);
        auto* rightSamples = buffer.getWritePointer (1);

        for (int i = 0; i < numSamples; ++i)
        {
            leftSamples[i] = left.processSample (leftSamples[i]);
            rightSamples[i] = right.processSample (rightSamples[i]);
        }

        left.snapToZero();
        right.snapToZero();
        return;
    }

    juce::dsp::AudioBlock<float> block (buffer);

    for (int channel = 0; channel < numFiltered; ++channel)
    {
        auto channelBlock = block.getSingleChannelBlock ((size_t) channel);
        toneFilters.getUnchecked (channel)->process (juce::dsp::ProcessContextReplacing<float> (channelBlock));
    }
}

forcedinline LarkspurAudioProcessor::ChainSettings LarkspurAudioProcessor::readChainSettings() const noexcept
{
    return { thresholdDb->load(), kneeDb->load(), ratio->load(), dryWetStep->load(), lumizerAmount->load(),
             outputDb->load(), makeupDb->load(), boost1On->load(), boost2On->load(), boost3On->load() };
}

namespace
{
// Everything one run of frames needs, constant over the run.
struct RunParameters
{
    float stepDrive, boost, wetAmount, makeup, output;
    float thresholdDb, kneeDb, ratio;
    vesper::GainSmoother smoother;
    vesper::Saturation saturation;
};

forcedinline float gainChangeAt (const float* const* channels, int numChannels, int n, const RunParameters& p) noexcept
{
    const auto level = numChannels > 0 ? vesper::peakLevelDb (vesper::drivenPeak (channels, numChannels, n, p.stepDrive, p.boost))
                                       : vesper::noInputLevelDb;
    return vesper::gainChangeDb (level, p.thresholdDb, p.kneeDb, p.ratio);
}

// x86-64 builds carry copies of the run compiled for AVX-512 and AVX2, one
// picked at load time for the processor at hand; the arithmetic is the same
// (no fused multiply-add, see plugin/CMakeLists.txt), so is every result.
// Sanitizer builds leave them out: the picking runs before the sanitizer's
// runtime is ready.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define VESPER_WITH_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define VESPER_WITH_VECTOR_CLONES
#endif

// Detector, gain curve, smoothing and output stage over frames [start, start
// + length) of channels that share one set of parameter values. Each stage is
// worked over all the frames before the next, which lets the compiler take
// several frames at once; only the smoothing, which depends on the previous
// frame, goes one frame at a time. FixedChannels unrolls the channel loops for
// mono and stereo; 0 means the count is only known at run time. Returns the
// new smoothed gain.
template <int FixedChannels>
VESPER_WITH_VECTOR_CLONES float processRun (float* const* channels, int numChannelsAtRunTime, int start, int length,
                                            const RunParameters& p, float smoothedGain) noexcept
{
    const int numChannels = FixedChannels > 0 ? FixedChannels : numChannelsAtRunTime;
    constexpr int maxRunLength = LarkspurAudioProcessor::maxRunLength;
    alignas (32) float gains[maxRunLength];

    for (int i = 0; i < length; ++i)
        gains[i] = vesper::fastDecibelsToGain (gainChangeAt (channels, numChannels, start + i, p));

    for (int i = 0; i < length; ++i)
    {
        smoothedGain = p.smoother.next (smoothedGain, gains[i]);
        gains[i] = smoothedGain;
    }

    const auto inputDrive = p.stepDrive * p.boost;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch] + start;
        for (int i = 0; i < length; ++i)
        {
            const auto driven = p.stepDrive * (p.boost * samples[i]);
            const auto wet = p.makeup * (gains[i] * driven);
            const auto mixed = wet * p.wetAmount + driven * (1.0f - p.wetAmount);
            samples[i] = p.makeup * (p.output * p.saturation.process (mixed)) / inputDrive;
        }
    }

    return smoothedGain;
}
} // namespace

// Compares bit for bit, without building a second set and with one branch
// for all ten values: the check runs for every sample.
forcedinline bool LarkspurAudioProcessor::chainSettingsStillAre (const ChainSettings& s) const noexcept
{
    const auto differs = [] (const std::atomic<float>* parameter, float value)
    { return std::bit_cast<std::uint32_t> (parameter->load()) ^ std::bit_cast<std::uint32_t> (value); };

    return (differs (thresholdDb, s.thresholdDb) | differs (kneeDb, s.kneeDb) | differs (ratio, s.ratio)
            | differs (dryWetStep, s.dryWetStep) | differs (lumizerAmount, s.lumizer) | differs (outputDb, s.outputDb)
            | differs (makeupDb, s.makeupDb) | differs (boost1On, s.boost1) | differs (boost2On, s.boost2)
            | differs (boost3On, s.boost3))
        == 0;
}

// Runs the compressor, linked across channels, and the output stage. The
// parameters are read for every sample, but they rarely change within a
// block, so the block is cut into runs of samples over which every value is
// the same, and each run is processed in one go.
template <int FixedChannels>
void LarkspurAudioProcessor::compress (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int start = 0; start < numSamples;)
    {
        const auto settings = readChainSettings();
        auto end = std::min (numSamples, start + maxRunLength);

        for (int n = start + 1; n < end; ++n)
        {
            if (! chainSettingsStillAre (settings))
            {
                end = n;
                break;
            }
        }

        const auto step = vesper::mixStepFor (settings.dryWetStep);
        saturation.setDrive (vesper::saturationDriveFor (settings.lumizer));
        const RunParameters run { step.drive,
                                  vesper::boostGainFor (settings.boost1, settings.boost2, settings.boost3),
                                  step.wetAmount,
                                  makeupGain (settings.makeupDb),
                                  outputGain (settings.outputDb),
                                  settings.thresholdDb,
                                  settings.kneeDb,
                                  settings.ratio,
                                  smoother,
                                  saturation };

        // Read before the run overwrites its input.
        if (end == numSamples)
            currentGainReductionDb.store (gainChangeAt (channels, numChannels, end - 1, run), std::memory_order_relaxed);

        smoothedGain = processRun<FixedChannels> (channels, numChannels, start, end - start, run, smoothedGain);

        start = end;
    }
}

void LarkspurAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LarkspurAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! StateGuard::isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    StateGuard::sanitiseValues (*xml);
    auto state = juce::ValueTree::fromXml (*xml);
    keepParametersTheStateDoesNotName (state);
    parameters.replaceState (state);
}

// A parameter the restored document does not name keeps its current value.
// JUCE would give it a bare element and so its default; an element carrying
// the current value, appended in ascending ID order, keeps it instead.
void LarkspurAudioProcessor::keepParametersTheStateDoesNotName (juce::ValueTree& state) const
{
    static const juce::Identifier idAttribute ("id"), valueAttribute ("value"), elementType ("PARAM");

    std::vector<juce::String> unnamed;
    for (auto* parameter : getParameters())
    {
        const auto id = static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID();
        if (! state.getChildWithProperty (idAttribute, id).isValid())
            unnamed.push_back (id);
    }

    std::sort (unnamed.begin(), unnamed.end());

    for (const auto& id : unnamed)
    {
        juce::ValueTree element (elementType);
        element.setProperty (idAttribute, id, nullptr);
        element.setProperty (valueAttribute, (double) parameters.getRawParameterValue (id)->load(), nullptr);
        state.appendChild (element, nullptr);
    }
}

bool LarkspurAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

// JUCE's plug-in wrappers create the processor through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LarkspurAudioProcessor();
}
