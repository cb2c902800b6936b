#include "DocumentedParameters.h"
#include "TestHelpers.h"
#include "dsp/GainCurve.h"
#include "dsp/InputDrive.h"
#include "dsp/PeakDetector.h"
#include "dsp/ToneShelf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace
{
// A processor prepared as a host prepares it: stereo (or mono) at 48 kHz.
class Chain : public ::testing::Test
{
protected:
    LarkspurAudioProcessor processor;

    void prepare (int channels = 2, double sampleRate = 48000.0, int blockSize = 512)
    {
        ASSERT_TRUE (prepareAsHost (processor, channels, sampleRate, blockSize));
    }

    void set (const char* id, float plainValue) { setPlainValue (processor, id, plainValue); }

    void process (juce::AudioBuffer<float>& buffer, int blockSize) { processInBlocks (processor, buffer, blockSize); }
};

float peak (const juce::AudioBuffer<float>& buffer) { return buffer.getMagnitude (0, buffer.getNumSamples()); }

TEST_F (Chain, SilenceStaysSilenceAndTheGainRecoversAtTheReleaseRate)
{
    prepare();
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    process (silence, 512);
    EXPECT_EQ (peak (silence), 0.0f);
    EXPECT_EQ (processor.getSmoothedGain(), 1.0f);

    auto loud = noise (2, 4800, 1.0f);
    process (loud, 512);
    const auto compressedGain = processor.getSmoothedGain();
    ASSERT_LT (compressedGain, 0.9f);

    silence.clear();
    process (silence, 512); // only the tone filter's decaying tail, far below the threshold
    EXPECT_LT (peak (silence), 0.1f);

    const auto release = std::pow (0.9997917f, 512.0f);
    EXPECT_NEAR (processor.getSmoothedGain(), 1.0f - (1.0f - compressedGain) * release, 1e-4f);
    EXPECT_EQ (processor.currentGainReductionDb(), 0.0f);
}

TEST_F (Chain, RatioOneLeavesOnlyDriveSaturationAndGains)
{
    prepare();
    set ("ratio", 1.0f);
    set ("lumizer", 0.0f);
    set ("knee", 20.0f);
    auto buffer = noise (2, 2048, 0.01f);
    const auto input = buffer;
    process (buffer, 256);

    EXPECT_EQ (processor.getSmoothedGain(), 1.0f);
    // At low levels the saturation is close to unity and the drive is divided out.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1e-6f);

    set ("makeup", 6.0f);
    set ("output", -6.0f);
    auto gained = input;
    process (gained, 256);
    // Makeup counts twice in the compressed half (step 3) and once in the dry half.
    const auto makeup = juce::Decibels::decibelsToGain (6.0f);
    const auto expectedGain = makeup * (makeup * 0.5f + 0.5f) * juce::Decibels::decibelsToGain (-6.0f);
    EXPECT_NEAR (gained.getSample (0, 100) / input.getSample (0, 100), expectedGain, 1e-3f);
}

TEST_F (Chain, AttackAppliesWhileTheGainFallsAndReleaseWhileItRises)
{
    prepare (1);
    set ("lumizer", 0.0f);
    set ("boost1", 0.0f);
    set ("drywet", 3.0f);
    set ("threshold", -20.0f);
    set ("ratio", 4.0f);
    set ("attack", 10.0f);
    set ("release", 500.0f);

    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 1.0f); // 0 dB: 20 dB over, 15 dB of reduction
    process (one, 1);
    const auto target = juce::Decibels::decibelsToGain (-15.0f);
    const auto attack = std::exp (-1.0 / (48000.0 * 0.01));
    EXPECT_NEAR (processor.getSmoothedGain(), target + attack * (1.0 - target), 1e-6);
    EXPECT_NEAR (processor.currentGainReductionDb(), -15.0f, 1e-4f);

    const auto before = processor.getSmoothedGain();
    one.setSample (0, 0, 0.0f);
    process (one, 1);
    const auto release = std::exp (-1.0 / (48000.0 * 0.5));
    EXPECT_NEAR (processor.getSmoothedGain(), 1.0 + release * (before - 1.0), 1e-6);
}

// The meter's source is the gain the audio gets, not the gain curve's target:
// on a step 20 dB over the threshold with a 200 ms attack, it follows the
// gain read off the output, which is far from the target early on.
TEST_F (Chain, TheMetersSourceIsTheGainTheAudioGets)
{
    prepare (2, 48000.0, 480);
    for (const auto& [id, value] : { std::pair { "threshold", -60.0f }, { "ratio", 4.0f }, { "attack", 200.0f },
                                     { "knee", 0.0f }, { "drywet", 4.0f }, { "lumizer", 0.0f }, { "boost1", 0.0f } })
        set (id, value);

    // -40 dBFS: a level at which the saturation is linear to well within 0.01 dB.
    constexpr float level = 0.01f;
    const auto wet = vesper::mixStepFor (4.0f).wetAmount;
    juce::AudioBuffer<float> block (2, 480);
    int blocksDone = 0;
    for (const auto checkAfter : { 1, 3, 10, 30, 300 })
    {
        for (; blocksDone < checkAfter; ++blocksDone)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, block.getNumSamples());
            process (block, 480);
        }
        // The output is the compressed share at the applied gain plus the dry share.
        const auto outputRatio = block.getSample (0, block.getNumSamples() - 1) / level;
        const auto appliedDb = juce::Decibels::gainToDecibels ((outputRatio - (1.0f - wet)) / wet);

        SCOPED_TRACE (checkAfter);
        EXPECT_NEAR (processor.appliedGainChangeDb(), appliedDb, 0.1f);
        EXPECT_NEAR (processor.currentGainReductionDb(), -15.0f, 1e-3f);
        if (checkAfter <= 10)
        {
            EXPECT_GT (appliedDb, -15.0f + 3.0f) << "the attack has not reached the target yet";
        }
    }
    EXPECT_NEAR (processor.appliedGainChangeDb(), -15.0f, 0.1f);
}

TEST_F (Chain, StepZeroBypassesTheCompressorAndBoostsOneAndThreeGiveOneDecibel)
{
    prepare();
    const auto input = noise (2, 4096, 0.9f);
    const auto render = [&] (std::initializer_list<std::pair<const char*, float>> settings)
    {
        processor.prepareToPlay (48000.0, 512);
        for (const auto& [id, value] : settings)
            set (id, value);
        auto buffer = input;
        process (buffer, 512);
        return buffer;
    };

    const auto gentle = render ({ { "drywet", 0.0f }, { "threshold", 0.0f } });
    const auto hard = render ({ { "drywet", 0.0f }, { "threshold", -60.0f }, { "ratio", 20.0f } });
    EXPECT_TRUE (identical (gentle, hard));

    const auto oneAndThree = render ({ { "drywet", 3.0f }, { "boost1", 1.0f }, { "boost3", 1.0f } });
    const auto oneOnly = render ({ { "boost1", 1.0f }, { "boost3", 0.0f } });
    const auto threeOnly = render ({ { "boost1", 0.0f }, { "boost3", 1.0f } });
    EXPECT_TRUE (identical (oneAndThree, oneOnly));
    EXPECT_FALSE (identical (oneOnly, threeOnly));
}

// The stereo tone filters run side by side; with the compressor bypassed each
// channel must come out exactly as a mono instance filters it on its own,
// including the decay into silence, where the filters' state is snapped to
// zero at the end of each block.
TEST_F (Chain, StereoChannelsAreFilteredExactlyAsMonoOnes)
{
    auto input = noise (2, 8192, 0.9f, 3);
    for (int ch = 0; ch < 2; ++ch)
        input.clear (ch, 2048, 8192 - 2048);

    const auto settle = [] (LarkspurAudioProcessor& p)
    {
        setPlainValue (p, "drywet", 0.0f);
        setPlainValue (p, "lumizer", 4.0f);
    };

    prepare (2, 48000.0, 256);
    settle (processor);
    auto stereo = input;
    process (stereo, 256);

    for (int ch = 0; ch < 2; ++ch)
    {
        LarkspurAudioProcessor mono;
        ASSERT_TRUE (prepareAsHost (mono, 1, 48000.0, 256));
        settle (mono);

        juce::AudioBuffer<float> channel (1, input.getNumSamples());
        channel.copyFrom (0, 0, input, ch, 0, input.getNumSamples());
        processInBlocks (mono, channel, 256);

        SCOPED_TRACE (ch);
        EXPECT_EQ (std::memcmp (channel.getReadPointer (0), stereo.getReadPointer (ch), sizeof (float) * 8192), 0);
    }
}

// The three functions of a sample the chain computes with approximations: the
// detected level in dB, the gain for a change in dB, and the saturation for a
// drive. The chain's own, and the same definitions worked exactly (the C
// library in double precision, rounded to float at the end).
struct PerSampleFunctions
{
    float (*levelDb) (float peak);
    float (*decibelsToGain) (float db);
    float (*saturate) (const vesper::Saturation& saturation, float drive, float m);
};

const PerSampleFunctions chainFunctions {
    vesper::peakLevelDb,
    vesper::fastDecibelsToGain,
    [] (const vesper::Saturation& saturation, float, float m) { return saturation.process (m); },
};

const PerSampleFunctions exactFunctions {
    [] (float peak) { return (float) std::max ((double) vesper::minusInfinityDb, 20.0 * std::log10 ((double) peak)); },
    [] (float db) { return db > vesper::minusInfinityDb ? (float) std::pow (10.0, (double) db / 20.0) : 0.0f; },
    [] (const vesper::Saturation& saturation, float drive, float m)
    {
        const double k = drive, limit = saturation.limit();
        const double x = std::clamp ((double) m, -limit, limit);
        const double shaped = 0.5 * ((x - 0.3 * x * x * x) + std::tanh (k * x));
        return (float) (x + k * (shaped - x) * 0.25);
    },
};

// The chain composed from its stages one sample at a time, in the plainest
// form: no runs, no vectorisation, no processor-specific copy of the code.
// processBlock cuts blocks into runs, works each stage over many frames at
// once and picks a copy compiled for the processor's vector unit; none of
// that may change a single bit of the output.
class PlainChain
{
public:
    using Settings = std::map<std::string, float>;

    explicit PlainChain (Settings s, const PerSampleFunctions& f = chainFunctions) : settings (std::move (s)), functions (f)
    {
        for (auto& filter : filters)
            filter = juce::dsp::IIR::Filter<float> (coefficients);
    }

    void process (juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        *coefficients = juceToneShelf (sampleRate, settings["lumizer"]);
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            auto channel = block.getSingleChannelBlock ((size_t) ch);
            filters[ch].process (juce::dsp::ProcessContextReplacing<float> (channel));
        }

        vesper::GainSmoother smoother { vesper::smoothingCoefficient (sampleRate, settings["attack"]),
                                        vesper::smoothingCoefficient (sampleRate, settings["release"]) };
        const auto step = vesper::mixStepFor (settings["drywet"]);
        const auto boost = vesper::boostGainFor (settings["boost1"], settings["boost2"], settings["boost3"]);
        const auto makeup = vesper::decibelsToGain (settings["makeup"]);
        const auto output = vesper::decibelsToGain (settings["output"]);
        const auto drive = vesper::saturationDriveFor (settings["lumizer"]);
        vesper::Saturation saturation;
        saturation.setDrive (drive);

        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const auto level = functions.levelDb (vesper::drivenPeak (channels, 2, n, step.drive, boost));
            const auto change = vesper::gainChangeDb (level, settings["threshold"], settings["knee"], settings["ratio"]);
            smoothedGain = smoother.next (smoothedGain, functions.decibelsToGain (change));

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto driven = step.drive * (boost * channels[ch][n]);
                const auto wet = makeup * (smoothedGain * driven);
                const auto mixed = wet * step.wetAmount + driven * (1.0f - step.wetAmount);
                samplesHeldAtTheLimit += std::abs (mixed) > saturation.limit() ? 1 : 0;
                channels[ch][n] = makeup * (output * functions.saturate (saturation, drive, mixed)) / (step.drive * boost);
            }
        }
    }

    Settings settings;
    int samplesHeldAtTheLimit = 0; // samples the saturation met beyond its turning point

private:
    const PerSampleFunctions& functions;
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients = new juce::dsp::IIR::Coefficients<float> (0, 0, 0, 0, 0, 0);
    juce::dsp::IIR::Filter<float> filters[2];
    float smoothedGain = 1.0f;
};

// Every value the chain reads, at its default ("preset" only records a choice).
const PlainChain::Settings defaultSettings = []
{
    auto settings = documentedDefaults();
    settings.erase ("preset");
    return settings;
}();

// Noise under a swelling envelope, so the gain both falls and recovers.
juce::AudioBuffer<float> swellingNoise()
{
    auto input = noise (2, 4800, 1.0f, 5);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, input.getSample (ch, i) * (0.5f + 0.5f * std::sin ((float) i * 0.004f)));
    return input;
}

// Runs `input` through the processor, prepared for `blockSize`, and through
// `plainChain`, in blocks of `blockSize` frames, both starting from the plain
// chain's settings. Before each block, `beforeBlock (block, plainChain)` may
// change the plain chain's settings (as a host's automation would), and the
// processor takes the same values. Returns the processor's output and the
// plain chain's.
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>
    processBesideThePlainChain (LarkspurAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize,
                                PlainChain& plainChain, const std::function<void (int block, PlainChain&)>& beforeBlock = {})
{
    auto expected = input;
    auto actual = input;
    juce::MidiBuffer midi;
    for (int start = 0, block = 0; start < input.getNumSamples(); start += blockSize, ++block)
    {
        if (beforeBlock)
            beforeBlock (block, plainChain);
        for (const auto& [id, value] : plainChain.settings)
            setPlainValue (processor, id.c_str(), value);

        const auto length = std::min (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> expectedBlock (expected.getArrayOfWritePointers(), 2, start, length);
        juce::AudioBuffer<float> actualBlock (actual.getArrayOfWritePointers(), 2, start, length);
        plainChain.process (expectedBlock, 48000.0);
        processor.processBlock (actualBlock, midi);
    }
    return { std::move (actual), std::move (expected) };
}

// The processor's output and the plain chain's, as processBesideThePlainChain
// runs them, must be the same, bit for bit. Returns the plain chain as it ended.
PlainChain expectTheSameAsThePlainChain (LarkspurAudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize,
                                         const PlainChain::Settings& settings,
                                         const std::function<void (int block, PlainChain&)>& beforeBlock = {})
{
    PlainChain plainChain (settings);
    const auto [actual, expected] = processBesideThePlainChain (processor, input, blockSize, plainChain, beforeBlock);
    EXPECT_TRUE (identical (actual, expected));
    return plainChain;
}

TEST_F (Chain, ProcessBlockEqualsThePlainPerSampleChain)
{
    const auto& defaults = defaultSettings;
    const PlainChain::Settings changes[] = {
        {},
        { { "threshold", -40.0f }, { "ratio", 20.0f }, { "lumizer", 4.0f }, { "drywet", 4.0f }, { "boost1", 0.0f },
          { "boost2", 1.0f }, { "makeup", 6.0f }, { "output", -3.0f }, { "attack", 0.1f } },
        { { "threshold", -24.0f }, { "knee", 30.0f }, { "drywet", 1.0f }, { "lumizer", 0.5f }, { "release", 2000.0f },
          { "boost1", 0.0f }, { "boost3", 1.0f } },
    };

    const auto input = swellingNoise();

    for (const auto& change : changes)
    {
        auto settings = defaults;
        for (const auto& [id, value] : change)
            settings[id] = value;

        SCOPED_TRACE (settings["threshold"]);
        prepare (2, 48000.0, 100);
        expectTheSameAsThePlainChain (processor, input, 100, settings);
    }
}

// The chain computes the level in dB, the gain from dB and the saturation's
// tanh with float approximations, within 4 units in the last place of the
// exact values. Against the same chain worked with the exact functions, the
// output differs by less than two millionths of its peak (-114 dB; 0.7
// millionths measured) on material that stays under the threshold, crosses
// it, is compressed hard or is driven into the saturation's limit, at
// settings that bring each stage in.
TEST_F (Chain, ApproximationsStayWithinTwoMillionthsOfPeakOfTheExactChain)
{
    struct Signal
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    const Signal signals[] = {
        { "swelling noise", swellingNoise() },
        { "quiet noise", noise (2, 4800, 0.001f, 3) },
        { "hot sine", sine (2, 4800, 4.0f, 0.02f) },
    };
    const PlainChain::Settings changes[] = {
        {},
        { { "threshold", -40.0f }, { "ratio", 20.0f }, { "lumizer", 4.0f }, { "drywet", 4.0f }, { "makeup", 24.0f },
          { "attack", 0.1f } },
        { { "threshold", -50.0f }, { "knee", 30.0f }, { "drywet", 1.0f }, { "lumizer", 0.5f }, { "release", 2000.0f },
          { "boost3", 1.0f } },
    };

    float worst = 0.0f;
    for (const auto& signal : signals)
        for (const auto& change : changes)
        {
            auto settings = defaultSettings;
            for (const auto& [id, value] : change)
                settings[id] = value;

            SCOPED_TRACE (std::string (signal.name) + ", threshold " + std::to_string (settings["threshold"]));
            prepare (2, 48000.0, 100);
            PlainChain exactChain (settings, exactFunctions);
            const auto [actual, expected] = processBesideThePlainChain (processor, signal.audio, 100, exactChain);

            float largestDifference = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < actual.getNumSamples(); ++i)
                    largestDifference = std::max (largestDifference, std::abs (actual.getSample (ch, i) - expected.getSample (ch, i)));

            ASSERT_GT (peak (expected), 0.0f);
            EXPECT_LT (largestDifference, 2.0e-6f * peak (expected));
            worst = std::max (worst, largestDifference / peak (expected));
        }
    std::cout << "largest difference from the exact chain: " << worst << " of the peak\n";
}

// A host automating "lumizer" while the material changes level, makeup at
// +24 dB: the saturation's limit, skipped while nothing can reach it, is in
// force whenever a sample may reach it, as in the plain chain.
//  - Quiet blocks, then hot ones: "lumizer" is held from the last quiet blocks
//    on, so the hot ones bring no new drive.
//  - Hot blocks (full scale, held at +1), then silence while "lumizer"
//    moves: the shelf swings on from the last hot sample (about -0.24 at
//    "lumizer" 4), and the swing, amplified by the makeup, reaches the limit
//    in silent blocks whose own input is zero.
TEST_F (Chain, LumizerAutomatedThroughChangingLevelsMatchesThePlainChain)
{
    constexpr int blockLength = 64, numBlocks = 40;
    struct Row
    {
        const char* name;
        std::function<juce::AudioBuffer<float>()> input;
        std::function<float (int block)> lumizer;
        int firstCheckedBlock; // from here on, some samples must reach the saturation's limit
    };
    const Row rows[] = {
        { "quiet then hot",
          []
          {
              auto input = noise (2, blockLength * numBlocks, 1.0f, 9);
              input.applyGain (0, blockLength * numBlocks / 2, 0.001f);
              return input;
          },
          [] (int block) { return block < 18 ? (float) (block % 9) * 0.5f : 3.5f; }, numBlocks / 2 },
        { "hot then silent",
          []
          {
              juce::AudioBuffer<float> input (2, blockLength * numBlocks);
              input.clear();
              for (int ch = 0; ch < 2; ++ch)
                  for (int i = 0; i < blockLength * numBlocks / 2; ++i)
                      input.setSample (ch, i, 1.0f);
              return input;
          },
          [] (int block) { return block < numBlocks / 2 ? 4.0f : 4.0f - 0.25f * (float) (block - numBlocks / 2 + 1); },
          numBlocks / 2 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        prepare (2, 48000.0, blockLength);
        auto settings = defaultSettings;
        settings["makeup"] = 24.0f;
        settings["drywet"] = 4.0f;
        settings["threshold"] = 0.0f;

        int samplesHeldBeforeTheCheckedBlocks = 0;
        const auto plainChain = expectTheSameAsThePlainChain (processor, row.input(), blockLength, settings,
                                                              [&] (int block, PlainChain& plain)
                                                              {
                                                                  if (block == row.firstCheckedBlock)
                                                                      samplesHeldBeforeTheCheckedBlocks = plain.samplesHeldAtTheLimit;
                                                                  plain.settings["lumizer"] = row.lumizer (block);
                                                              });
        EXPECT_GT (plainChain.samplesHeldAtTheLimit, samplesHeldBeforeTheCheckedBlocks) << "no sample reached the limit";
    }
}

// Parameters are read once per sub-block, but a change the host makes between
// blocks applies from the first sample of the next block, whatever the block
// size: every value, each in its own block, against the plain chain changed
// at the same moments.
TEST_F (Chain, AChangeBetweenBlocksAppliesFromTheNextBlocksFirstSample)
{
    const std::pair<const char*, float> changes[] = { { "threshold", -40.0f }, { "attack", 0.1f }, { "release", 2000.0f },
                                                      { "knee", 30.0f },       { "drywet", 1.0f }, { "lumizer", 0.5f },
                                                      { "ratio", 20.0f },      { "output", -3.0f }, { "makeup", 6.0f },
                                                      { "boost1", 0.0f },      { "boost2", 1.0f }, { "boost3", 1.0f } };
    const auto input = swellingNoise();

    for (const auto blockSize : { 37, 100 })
    {
        SCOPED_TRACE (blockSize);
        prepare (2, 48000.0, blockSize);
        expectTheSameAsThePlainChain (processor, input, blockSize, defaultSettings, [&] (int block, PlainChain& plain)
        {
            if (block > 0 && block <= (int) std::size (changes))
                plain.settings[changes[block - 1].first] = changes[block - 1].second;
        });
    }
}

TEST_F (Chain, EmptyBlockKeepsTheSmoothedGain)
{
    prepare();
    auto loud = noise (2, 1000, 1.0f);
    process (loud, 1000);
    const auto gain = processor.getSmoothedGain();
    const auto reduction = processor.currentGainReductionDb();

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.getSmoothedGain(), gain);
    EXPECT_EQ (processor.currentGainReductionDb(), reduction);

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getSmoothedGain(), 1.0f);
    EXPECT_EQ (processor.currentGainReductionDb(), 0.0f);
}

// A reset (an Audio Unit host's Reset, an LV2 host's activation) forgets the
// audio played so far: after a second of loud audio, the output is a fresh
// instance's, bit for bit, with the settings kept.
TEST_F (Chain, ResetStartsFromACleanHistory)
{
    const std::map<std::string, float> settings { { "threshold", -40.0f }, { "ratio", 10.0f }, { "release", 2000.0f },
                                                 { "lumizer", 4.0f }, { "makeup", 12.0f } };
    const auto input = swellingNoise();

    LarkspurAudioProcessor fresh;
    ASSERT_TRUE (prepareAsHost (fresh, 2, 48000.0, 256));
    for (const auto& [id, value] : settings)
        setPlainValue (fresh, id.c_str(), value);
    auto expected = input;
    processInBlocks (fresh, expected, 256);

    prepare (2, 48000.0, 256);
    for (const auto& [id, value] : settings)
        set (id.c_str(), value);
    auto loud = noise (2, 48000, 1.0f, 3);
    process (loud, 256);
    processor.reset();
    auto actual = input;
    process (actual, 256);
    EXPECT_TRUE (identical (actual, expected));
    EXPECT_EQ (processor.appliedGainChangeDb(), fresh.appliedGainChangeDb());
}

TEST_F (Chain, StateCarriesAcrossBlocks)
{
    prepare();
    set ("attack", 30.0f);
    const auto input = noise (2, 4096, 1.0f, 7);

    auto whole = input;
    process (whole, 4096);

    processor.prepareToPlay (48000.0, 512);
    auto pieces = input;
    process (pieces, 512);
    EXPECT_TRUE (identical (whole, pieces));

    processor.prepareToPlay (48000.0, 512);
    auto odd = input;
    process (odd, 97);
    EXPECT_TRUE (identical (whole, odd));
}

// Hot input must not fold back: the output stays bounded and its peak never
// falls as the input rises, up to +60 dB.
TEST_F (Chain, HotInputGivesBoundedOutputThatNeverFallsAsTheInputRises)
{
    prepare();
    set ("drywet", 0.0f);
    set ("lumizer", 4.0f);
    set ("makeup", 24.0f);
    set ("output", 18.0f);

    float previousPeak = 0.0f;
    for (float db = -20.0f; db <= 60.0f; db += 2.0f)
    {
        processor.prepareToPlay (48000.0, 512);
        auto buffer = sine (2, 2048, juce::Decibels::decibelsToGain (db), 0.05f);
        process (buffer, 512);

        const auto outputPeak = peak (buffer);
        ASSERT_TRUE (std::isfinite (outputPeak));
        EXPECT_GE (outputPeak, previousPeak * 0.999f) << db << " dB";
        EXPECT_LT (outputPeak, 2.1f * 15.85f * 15.85f * 7.95f) << db << " dB"; // held value × makeup² × output
        previousPeak = outputPeak;
    }
}

TEST_F (Chain, NonFiniteSamplesCountAsSilenceAndLeaveNoTrace)
{
    prepare();
    auto input = noise (2, 2048, 0.8f, 3);
    auto poisoned = input;
    auto silenced = input;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e35f };
    for (int i = 0; i < 4; ++i)
    {
        poisoned.setSample (i % 2, 100 + 37 * i, bad[i]);
        silenced.setSample (i % 2, 100 + 37 * i, 0.0f);
    }

    process (poisoned, 512);
    LarkspurAudioProcessor reference;
    ASSERT_TRUE (prepareAsHost (reference, 2, 48000.0, 512));
    processInBlocks (reference, silenced, 512);

    EXPECT_TRUE (identical (poisoned, silenced));
    EXPECT_TRUE (std::isfinite (processor.getSmoothedGain()));
}

TEST_F (Chain, MonoLayoutLeavesChannelsBeyondItAlone)
{
    prepare (1);
    auto mono = noise (1, 512, 0.5f);
    process (mono, 512);
    EXPECT_GT (peak (mono), 0.1f);

    // A misbehaving host may hand over more channels than it prepared; the one
    // without a tone filter of its own is neither filtered nor compressed.
    auto wide = noise (2, 512, 0.5f);
    const auto input = wide;
    juce::MidiBuffer midi;
    processor.processBlock (wide, midi);
    EXPECT_GT (wide.getMagnitude (0, 0, 512), 0.1f);
    EXPECT_EQ (std::memcmp (wide.getReadPointer (1), input.getReadPointer (1), 512 * sizeof (float)), 0);
}
} // namespace
