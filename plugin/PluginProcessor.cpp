#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "StateReader.h"
#include "dsp/GainCurve.h"
#include "dsp/InputDrive.h"
#include "dsp/OutputStage.h"
#include "dsp/PeakDetector.h"
#include "dsp/ToneShelf.h"

#include <algorithm>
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
    smoothedGain = 1.0f;
    currentGainReductionDb.store (0.0f, std::memory_order_relaxed);
    appliedGainChangeDb.store (0.0f, std::memory_order_relaxed);

    toneFilters.reset();
}

void LarkspurAudioProcessor::releaseResources() {}

namespace
{
// A NaN or infinity would settle in a filter's state and silence the stream
// for good; such samples, and absurdly large ones (beyond +600 dBFS, where
// the chain's arithmetic would overflow), count as silence.
void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::abs (samples[i]) <= 1.0e30f ? samples[i] : 0.0f;
    }
}
} // namespace

// The chain, stage by stage: tone shelf, input drive, detector, gain curve,
// smoothing and the output stage; the stages after the shelf run one
// sub-block at a time.
void LarkspurAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    const auto settings = chainParameters.read();

    silenceNonFiniteSamples (buffer);
    const auto shelf = designToneShelf (settings.lumizer);

    smoother.attackCoefficient = attackCoefficient (getSampleRate(), settings.attackMs);
    smoother.releaseCoefficient = releaseCoefficient (getSampleRate(), settings.releaseMs);

    // One tone filter per output channel, one compressor input per input
    // channel: the same channels in every layout the processor accepts.
    const auto numFiltered = juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels());
    const auto numCompressed = juce::jmin (numInputs, buffer.getNumChannels());
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (numCompressed == numFiltered && numCompressed == 2)
    {
        compress<2> (channels, 2, numSamples, shelf);
    }
    else if (numCompressed == numFiltered && numCompressed == 1)
    {
        compress<1> (channels, 1, numSamples, shelf);
    }
    else
    {
        toneFilters.process (channels, numFiltered, 0, numSamples, shelf);
        compress<0> (channels, numCompressed, numSamples, shelf);
    }

    toneFilters.snapToZero();
}

// The shelf for the block's "lumizer" value; designed again only when the
// value or the sample rate has changed since the last block, as the same
// inputs give the same design.
const vesper::ShelfCoefficients& LarkspurAudioProcessor::designToneShelf (float lumizer)
{
    const auto sampleRate = getSampleRate();

    if (! vesper::isSameValue (lumizer, shelfDesignedFor.lumizer) || ! juce::exactlyEqual (sampleRate, shelfDesignedFor.sampleRate))
    {
        shelfCoefficients = vesper::normalisedShelf (vesper::designToneShelf (sampleRate, lumizer));
        shelfDesignedFor = { lumizer, sampleRate };
    }

    return shelfCoefficients;
}

namespace
{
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

// Everything a sub-block needs, constant over it.
struct SubBlock
{
    float thresholdDb, kneeDb, ratio;
    vesper::GainSmoother smoother;
    vesper::OutputStage output;
};

forcedinline float gainChangeAt (const float* const* channels, int numChannels, int n, const SubBlock& b) noexcept
{
    const auto level = numChannels > 0 ? vesper::peakLevelDb (vesper::drivenPeak (channels, numChannels, n, b.output.stepDrive, b.output.boost))
                                       : vesper::noInputLevelDb;
    return vesper::gainChangeDb (level, b.thresholdDb, b.kneeDb, b.ratio);
}

// The frames of the next sub-block that the tone shelf filters while this one
// is smoothed: the two recursions are independent, and run side by side.
struct ShelfAhead
{
    vesper::ToneShelfFilter& filter;
    const vesper::ShelfCoefficients& coefficients;
    int start, length;
};

// Detector, gain curve, smoothing and output stage over frames [start, start
// + length). Each stage is worked over all the frames before the next, which
// lets the compiler take several frames at once; only the smoothing, which
// depends on the previous frame, goes one frame at a time, with the tone
// shelf of the next sub-block beside it. FixedChannels unrolls the channel
// loops for mono and stereo; 0 means the count is only known at run time
// (and the shelf has run already). Returns the new smoothed gain.
template <int FixedChannels>
VESPER_WITH_VECTOR_CLONES float processSubBlock (float* const* channels, int numChannelsAtRunTime, int start, int length,
                                                 const SubBlock& b, float smoothedGain, const ShelfAhead& ahead) noexcept
{
    const int numChannels = FixedChannels > 0 ? FixedChannels : numChannelsAtRunTime;
    alignas (32) float gains[LarkspurAudioProcessor::parameterBlockLength];

    for (int i = 0; i < length; ++i)
        gains[i] = vesper::fastDecibelsToGain (gainChangeAt (channels, numChannels, start + i, b));

    auto shelf = ahead.filter;
    const auto side = std::min (length, ahead.length);

    for (int i = 0; i < side; ++i)
    {
        smoothedGain = b.smoother.next (smoothedGain, gains[i]);
        gains[i] = smoothedGain;

        if constexpr (FixedChannels > 0)
            shelf.template step<FixedChannels> (channels, ahead.start + i, ahead.coefficients);
    }

    for (int i = side; i < length; ++i)
    {
        smoothedGain = b.smoother.next (smoothedGain, gains[i]);
        gains[i] = smoothedGain;
    }

    if constexpr (FixedChannels > 0)
        for (int i = side; i < ahead.length; ++i)
            shelf.template step<FixedChannels> (channels, ahead.start + i, ahead.coefficients);

    ahead.filter = shelf;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = channels[ch] + start;
        for (int i = 0; i < length; ++i)
            samples[i] = b.output.process (samples[i], gains[i]);
    }

    return smoothedGain;
}
} // namespace

// The compressor, linked across channels, and the output stage, one
// sub-block at a time with the parameter values read at its start. For mono
// and stereo the tone shelf runs here too, one sub-block ahead: the first
// before the loop, each next one beside the smoothing of the current one.
template <int FixedChannels>
void LarkspurAudioProcessor::compress (float* const* channels, int numChannels, int numSamples,
                                       const vesper::ShelfCoefficients& shelf) noexcept
{
    const auto subBlockLength = [numSamples] (int start) { return std::max (0, std::min (parameterBlockLength, numSamples - start)); };

    if constexpr (FixedChannels > 0)
        toneFilters.process (channels, FixedChannels, 0, subBlockLength (0), shelf);

    for (int start = 0; start < numSamples; start += parameterBlockLength)
    {
        const auto length = subBlockLength (start);
        const auto settings = chainParameters.read();
        const auto step = vesper::mixStepFor (settings.dryWetStep);
        saturation.setDrive (vesper::saturationDriveFor (settings.lumizer));

        const SubBlock subBlock { settings.thresholdDb,
                                  settings.kneeDb,
                                  settings.ratio,
                                  smoother,
                                  { step.drive,
                                    vesper::boostGainFor (settings.boost1, settings.boost2, settings.boost3),
                                    step.wetAmount,
                                    makeupGain (settings.makeupDb),
                                    outputGain (settings.outputDb),
                                    saturation } };

        // Read before the sub-block overwrites its input.
        if (start + length == numSamples)
            currentGainReductionDb.store (gainChangeAt (channels, numChannels, numSamples - 1, subBlock), std::memory_order_relaxed);

        const auto next = start + length;
        const ShelfAhead ahead { toneFilters, shelf, next, FixedChannels > 0 ? subBlockLength (next) : 0 };
        smoothedGain = processSubBlock<FixedChannels> (channels, numChannels, start, length, subBlock, smoothedGain, ahead);
    }

    appliedGainChangeDb.store (vesper::fastGainToDecibels (smoothedGain), std::memory_order_relaxed);
}

void LarkspurAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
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
    static const juce::Identifier idAttribute ("id"), valueAttribute ("value"), elementType ("PARAM");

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
                element.setProperty (valueAttribute,
                                     (double) ranged.getNormalisableRange().convertFrom0to1 (ranged.getDefaultValue()),
                                     nullptr);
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
