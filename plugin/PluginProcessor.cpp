#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "StateReader.h"
#include "dsp/GainCurve.h"
#include "dsp/InputDrive.h"
#include "dsp/OutputStage.h"
#include "dsp/PeakDetector.h"
#include "dsp/ToneShelf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

LarkspurAudioProcessor::LarkspurAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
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
    historyToForget.store (false, std::memory_order_relaxed);
    forgetHistory();
}

// Hosts call it when playback starts again elsewhere (an Audio Unit's Reset, an
// LV2 instance's activation, a VST3 host's setProcessing), so that nothing of
// the last material carries into the new position. An Audio Unit host may call
// it from its main thread while the audio thread runs a block, without the
// callback lock; the history is then cleared by the next block, before it
// reads any, instead of under the running block's feet (which would write its
// own values over the cleared ones).
void LarkspurAudioProcessor::reset()
{
    historyToForget.store (true, std::memory_order_release);
}

// The tone shelf's filter state, the smoothed gain and the meter's readings.
// Only history is cleared; designs and coefficients stay, and nothing is
// allocated.
void LarkspurAudioProcessor::forgetHistory() noexcept
{
    smoothedGain = 1.0f;
    targetGain.store (1.0f, std::memory_order_relaxed);
    appliedGain.store (1.0f, std::memory_order_relaxed);

    toneShelf.reset();
}

void LarkspurAudioProcessor::releaseResources() {}

namespace
{
// x86-64 builds carry a copy of the per-frame work compiled for AVX2 beside
// the baseline one, picked at load time for the processor at hand; the
// arithmetic is the same (no fused multiply-add, see plugin/CMakeLists.txt),
// so is every result. No AVX-512 copy: on many Intel CPUs 512-bit instructions
// lower the clock of the whole core, slowing the rest of the host's work.
// Sanitizer builds leave the copies out: the picking runs before the
// sanitizer's runtime is ready.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define VESPER_WITH_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define VESPER_WITH_VECTOR_CLONES
#endif

// A NaN or infinity would settle in a filter's state and silence the stream
// for good; such samples, and absurdly large ones (beyond +600 dBFS, where
// the chain's arithmetic would overflow), count as silence. Worked on the
// bits, as integers: |x| is x's bits without the sign, ordered as the
// magnitudes are, NaNs above infinity. The channels go through one loop,
// frame by frame.
template <int NumChannels>
VESPER_WITH_VECTOR_CLONES void silenceNonFiniteSamples (float* const* channels, int numSamples) noexcept
{
    // The samples' bits, read and written as integers (may_alias: the same memory as the floats).
    using Bits = std::uint32_t __attribute__ ((may_alias));
    constexpr auto largestKept = std::bit_cast<std::uint32_t> (1.0e30f);

    Bits* bits[static_cast<std::size_t> (NumChannels)];
    for (int ch = 0; ch < NumChannels; ++ch)
        bits[ch] = reinterpret_cast<Bits*> (channels[ch]);

    for (int i = 0; i < numSamples; ++i)
        for (auto* channel : bits)
        {
            const auto magnitude = channel[i] & 0x7fffffffu;
            channel[i] &= 0u - (std::uint32_t) (magnitude <= largestKept); // all ones or none
        }
}
} // namespace

// The chain, stage by stage: tone shelf, input drive, detector, gain curve,
// smoothing and the output stage. The shelf and the smoothing times follow
// the parameters once per block, everything else once per sub-block.
void LarkspurAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, [this] { return chainParameters.read(); });
}

void LarkspurAudioProcessor::processBlockWith (juce::AudioBuffer<float>& buffer, const ChainSettings& settings) noexcept
{
    process (buffer, [&settings] { return settings; });
}

template <typename ReadSettings>
void LarkspurAudioProcessor::process (juce::AudioBuffer<float>& buffer, ReadSettings&& readSettings) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // A plain load first: the exchange, a locked instruction, only when a reset was asked for.
    if (historyToForget.load (std::memory_order_relaxed) && historyToForget.exchange (false, std::memory_order_acquire))
        forgetHistory();

    const auto numInputs = getTotalNumInputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    const auto settings = readSettings();
    toneShelf.design (getSampleRate(), settings.lumizer);
    smoother.attackCoefficient = attackCoefficient (getSampleRate(), settings.attackMs);
    smoother.releaseCoefficient = releaseCoefficient (getSampleRate(), settings.releaseMs);

    // Every layout the processor accepts has as many outputs as inputs.
    auto* const* channels = buffer.getArrayOfWritePointers();
    switch (juce::jmin (numInputs, buffer.getNumChannels()))
    {
        case 2: compress<2> (channels, numSamples, settings, readSettings); break;
        case 1: compress<1> (channels, numSamples, settings, readSettings); break;
        default: compressWithoutInput (numSamples); break;
    }

    toneShelf.snapToZero();
    appliedGain.store (smoothedGain, std::memory_order_relaxed);
}

float LarkspurAudioProcessor::parameterPlainValue (size_t index) const noexcept
{
    const auto& parameter = *parameters.getParameter (parameterTable[index].id);
    return parameter.convertFrom0to1 (parameter.getValue());
}

float LarkspurAudioProcessor::currentGainReductionDb() const noexcept
{
    return vesper::fastGainToDecibels (targetGain.load (std::memory_order_relaxed));
}

float LarkspurAudioProcessor::appliedGainChangeDb() const noexcept
{
    return vesper::fastGainToDecibels (appliedGain.load (std::memory_order_relaxed));
}

namespace
{
// Everything the compressor and the output stage take from the parameters,
// constant over a sub-block.
struct SubBlockSettings
{
    float thresholdDb, kneeDb, ratio;
    vesper::OutputStage output;
};

// The sub-block's settings from the parameter values, for input samples (after
// the tone shelf) whose largest magnitude `largestInput()` tells, asked only
// when the saturation needs it; the saturation and the two gains keep what
// they worked out for values that have not changed.
template <typename LargestInput>
SubBlockSettings subBlockSettingsFor (const ChainSettings& settings, LargestInput&& largestInput, vesper::Saturation& saturation,
                                      vesper::CachedGain& makeupGain, vesper::CachedGain& outputGain) noexcept
{
    const auto step = vesper::mixStepFor (settings.dryWetStep);
    SubBlockSettings result { settings.thresholdDb,
                              settings.kneeDb,
                              settings.ratio,
                              { step.drive,
                                vesper::boostGainFor (settings.boost1, settings.boost2, settings.boost3),
                                step.wetAmount,
                                makeupGain (settings.makeupDb),
                                outputGain (settings.outputDb),
                                {} } };

    saturation.setDrive (vesper::saturationDriveFor (settings.lumizer),
                         [&] { return result.output.largestMixed (largestInput()); });
    result.output.saturation = saturation;
    return result;
}

// The gain computer for one frame: input drive, detector, gain curve.
template <int NumChannels>
forcedinline float gainChangeAt (const float* const* channels, int n, const SubBlockSettings& s) noexcept
{
    const auto level = vesper::peakLevelDb (vesper::drivenPeak (channels, NumChannels, n, s.output.stepDrive, s.output.boost));
    return vesper::gainChangeDb (level, s.thresholdDb, s.kneeDb, s.ratio);
}

// The largest magnitude among frames [start, start + length) of the first
// NumChannels channels. Worked on the bits, as integers (|x| is x's bits
// without the sign, ordered as the magnitudes are), so that it vectorises.
template <int NumChannels>
VESPER_WITH_VECTOR_CLONES float largestMagnitude (const float* const* channels, int start, int length) noexcept
{
    static_assert (NumChannels == 1 || NumChannels == 2);
    using Bits = const std::uint32_t __attribute__ ((may_alias));
    const auto* first = reinterpret_cast<Bits*> (channels[0] + start);
    const auto* last = reinterpret_cast<Bits*> (channels[NumChannels - 1] + start);

    std::uint32_t largest = 0;
    for (int i = 0; i < length; ++i)
        largest = std::max (largest, std::max (first[i] & 0x7fffffffu, last[i] & 0x7fffffffu));

    return std::bit_cast<float> (largest);
}

// The first `length` frames through the tone shelf.
template <int NumChannels>
VESPER_WITH_VECTOR_CLONES void filterWithToneShelf (vesper::ToneShelf& shelf, float* const* channels, int length) noexcept
{
    shelf.process<NumChannels> (channels, 0, length);
}

// Frames [start, start + length) through the compressor and the output stage,
// one stage over all the frames before the next, so that the compiler can
// take several frames at once where a stage allows:
//  1. the gain computer, each frame's gain change as a gain;
//  2. the smoothing, frame by frame, each gain following the one before;
//     beside it, the tone shelf filters the next sub-block's frames
//     [shelfStart, shelfStart + shelfLength), never more than `length`: the
//     two recursions are independent, and the processor overlaps them;
//  3. the output stage, each channel's samples.
// Returns the smoothed gain after the last frame, and that frame's target.
struct SubBlockGains
{
    float smoothed, lastTarget;
};

template <int NumChannels>
VESPER_WITH_VECTOR_CLONES SubBlockGains processSubBlock (float* const* channels, int start, int length, const SubBlockSettings& s,
                                                         const vesper::GainSmoother& smoother, float smoothedGain,
                                                         vesper::ToneShelf& shelf, int shelfStart, int shelfLength) noexcept
{
    alignas (32) float gains[LarkspurAudioProcessor::parameterBlockLength];

    for (int i = 0; i < length; ++i)
        gains[i] = vesper::fastDecibelsToGain (gainChangeAt<NumChannels> (channels, start + i, s));
    const auto lastTarget = gains[length - 1];

    const auto localSmoother = smoother; // in registers: the shelf's stores may alias the original
    const auto smooth = [&] (int i)
    {
        smoothedGain = localSmoother.next (smoothedGain, gains[i]);
        gains[i] = smoothedGain;
    };
    auto runningShelf = shelf; // held in registers, not written back every frame
    // Four frames a turn: each frame's work is a short chain, and a turn of the loop costs as much again.
    #pragma GCC unroll 4
    for (int i = 0; i < shelfLength; ++i)
    {
        smooth (i);
        runningShelf.step<NumChannels> (channels, shelfStart + i);
    }
    #pragma GCC unroll 4
    for (int i = shelfLength; i < length; ++i)
        smooth (i);
    shelf = runningShelf;

    for (int ch = 0; ch < NumChannels; ++ch)
    {
        auto* samples = channels[ch] + start;
        for (int i = 0; i < length; ++i)
            samples[i] = s.output.process (samples[i], gains[i]);
    }

    return { smoothedGain, lastTarget };
}
} // namespace

// The compressor, linked across channels, and the output stage, one sub-block
// at a time with the parameter values read at its start (for the first, the
// block's own reading). The tone shelf runs
// one sub-block ahead: the first sub-block here, each next one beside the
// smoothing of the one before it.
template <int NumChannels, typename ReadSettings>
void LarkspurAudioProcessor::compress (float* const* channels, int numSamples, const ChainSettings& firstSettings,
                                       ReadSettings& readSettings) noexcept
{
    const auto subBlockLength = [numSamples] (int start) { return std::max (0, std::min (parameterBlockLength, numSamples - start)); };

    silenceNonFiniteSamples<NumChannels> (channels, numSamples);
    filterWithToneShelf<NumChannels> (toneShelf, channels, subBlockLength (0));

    for (int start = 0; start < numSamples; start += parameterBlockLength)
    {
        const auto length = subBlockLength (start);
        const auto next = start + length;
        // The sub-block's frames have been through the tone shelf already, so their own peak
        // bounds what the saturation can meet, the shelf's ringing from earlier blocks included.
        const auto shelfPeak = [&] { return largestMagnitude<NumChannels> (channels, start, length); };
        const auto settings = subBlockSettingsFor (start == 0 ? firstSettings : readSettings(),
                                                   shelfPeak, saturation, makeupGain, outputGain);

        const auto gains = processSubBlock<NumChannels> (channels, start, length, settings, smoother, smoothedGain,
                                                         toneShelf, next, subBlockLength (next));
        smoothedGain = gains.smoothed;

        if (next == numSamples)
            targetGain.store (gains.lastTarget, std::memory_order_relaxed);
    }
}

// With no input channel nothing is detected: the gain change is 0 dB, and the
// smoothed gain moves towards unity.
void LarkspurAudioProcessor::compressWithoutInput (int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        smoothedGain = smoother.next (smoothedGain, 1.0f);

    targetGain.store (1.0f, std::memory_order_relaxed);
}

namespace
{
// The saved document's names: each parameter is an element with its ID and its plain value.
const juce::Identifier idAttribute ("id"), valueAttribute ("value"), elementType ("PARAM");

// The parameter's default as its plain value, the number a fresh instance writes.
double defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    return (double) parameter.getNormalisableRange().convertFrom0to1 (parameter.getDefaultValue());
}
} // namespace

void LarkspurAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    saveNonNumbersAsDefaults (state);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// A host may set a parameter to a normalised value that is not a number
// (JUCE's VST3 and Audio Unit wrappers pass it on), and the parameter then
// holds one; the chain reads its default instead. The saved state says so:
// the default, the value the state reader gives an element without a number.
void LarkspurAudioProcessor::saveNonNumbersAsDefaults (juce::ValueTree& state) const
{
    for (auto element : state)
    {
        if (std::isfinite ((double) element[valueAttribute]))
            continue;

        if (const auto* parameter = parameters.getParameter (element[idAttribute].toString()))
            element.setProperty (valueAttribute, defaultPlainValue (*parameter), nullptr);
    }
}

void LarkspurAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = StateReader::read (data, sizeInBytes);

    if (! state.isValid())
        return;

    giveEveryParameterAValue (state);
    parameters.replaceState (state);
}

// Every parameter's element in the restored tree carries a value, so that the
// next saved document says what the state is. An element left without one (no
// value, or text that is not a number) gets the parameter's default, which is
// what JUCE sets the parameter to, as the number a fresh instance writes; JUCE
// itself would leave the element bare when the parameter holds that already.
// A parameter the document does not name keeps its current value: JUCE would
// give it a bare element and so its default; an element carrying the current
// value, appended in ascending ID order, keeps it instead.
void LarkspurAudioProcessor::giveEveryParameterAValue (juce::ValueTree& state) const
{
    std::vector<juce::String> unnamed;
    for (auto* parameter : getParameters())
    {
        const auto& ranged = *static_cast<juce::RangedAudioParameter*> (parameter);
        const auto id = ranged.getParameterID();
        bool named = false;

        // JUCE reads every element with the parameter's ID, the last one last.
        for (auto element : state)
        {
            if (element[idAttribute].toString() != id)
                continue;

            named = true;
            if (! element.hasProperty (valueAttribute))
                element.setProperty (valueAttribute, defaultPlainValue (ranged), nullptr);
        }

        if (! named)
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
