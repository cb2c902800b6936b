// Drives the built plug-in through random sequences of the calls its formats
// allow a host to make, and holds every block to the plain run: the processor
// with its own buffers, the same parameter values at the same block
// boundaries, as the renderer drives it.
//
//   vesper-host-fuzzer [--format lv2|vst3|processor] [--seconds S] [--first-seed N]
//       fuzzes each format (or the one named) for S seconds (10 by default),
//       sequence after sequence from seed N (1 by default) on;
//   vesper-host-fuzzer --format F --seed N
//       runs sequence N of format F once and prints its steps.
//
// A failing sequence prints its seed, its steps and the command that runs it
// again; it then belongs in regressions.txt. VESPER_HOST_FUZZ_LV2_BUNDLE and
// VESPER_HOST_FUZZ_VST3_BINARY name other bundles to drive than the build's.

#include "HostFuzzer.h"

#include "dsp/Saturation.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <optional>

namespace hostfuzz
{
// The kind is drawn once, so a whole block is one kind; kinds 2 and 3 both fall to noise, which so
// comes up half the time, with silence and the tone a quarter each. The amplitude and phase step
// are drawn whatever the kind.
void Random::fillInput (float* samples, int length)
{
    const auto kind = below (4);
    const auto amplitude = pick ({ 0.01f, 0.5f, 1.0f, 4.0f });
    const auto phaseStep = uniform (0.001f, 0.5f);
    for (int i = 0; i < length; ++i)
    {
        switch (kind)
        {
            case 0: samples[i] = 0.0f; break;
            // The phase starts from zero in every block, so the tone does not run on across
            // blocks; phaseStep is in radians per sample.
            case 1: samples[i] = amplitude * std::sin (phaseStep * (float) i); break;
            default: samples[i] = uniform (-amplitude, amplitude); break;
        }
    }

    // About one non-empty block in thirty gets one bad sample, overwriting whatever was drawn
    // there; the length test keeps below() from being asked for a number below zero.
    if (length > 0 && chance (0.03))
        samples[below (length)] = pick ({ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(), 1.0e31f });
}

float Random::controlValue (const ParameterInfo& parameter)
{
    // Of twenty rolls, 0 to 14 (three quarters) give a value inside the range, 15 and 16 one of
    // its two ends, and 17 to 19 one of the seven values below.
    const auto roll = below (20);
    if (roll < 15)
        return uniform (parameter.min, parameter.max);
    if (roll < 17)
        return chance (0.5) ? parameter.min : parameter.max;
    // max + 1 and min - 1 sit just outside the range, next to the far-off and non-finite values.
    return pick ({ 1.0e30f, -1.0e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(), parameter.max + 1.0f, parameter.min - 1.0f });
}

//==============================================================================
PlainRun::PlainRun (int numChannels, double sampleRate, int maxBlockLength) : channels (numChannels)
{
    // One channel gives mono; any other count gives stereo.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout is set before restart() so that prepareToPlay sees the channel count.
    processor.setBusesLayout (layout);
    restart (sampleRate, maxBlockLength);
}

void PlainRun::restart (double sampleRate, int maxBlockLength)
{
    // Kept so that process() can cut longer blocks into pieces no longer than the prepared length.
    preparedLength = maxBlockLength;
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
    processor.prepareToPlay (sampleRate, maxBlockLength);
}

void PlainRun::process (std::vector<std::vector<float>>& audio, int length)
{
    // An empty block is a call of processBlock too, as the wrappers make it.
    juce::MidiBuffer midi;
    int start = 0;
    // A do-while, so a length of 0 still runs once with a piece of 0 frames. With 1000 frames
    // prepared for 256, the pieces are 256, 256, 256 and 232.
    do
    {
        const auto piece = std::min (preparedLength, length - start);
        // The buffer is reused from piece to piece; its old content is not kept, since every
        // channel is copied in just after.
        buffer.setSize (channels, piece, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, audio[(size_t) ch].data() + start, piece);
        // The same empty MidiBuffer goes with every piece.
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (buffer.getReadPointer (ch), piece, audio[(size_t) ch].data() + start);
        start += piece;
    } while (start < length);
}

juce::RangedAudioParameter& PlainRun::parameter (size_t index)
{
    // `index` is a position in parameterTable, and its id names the parameter in the processor's
    // tree.
    return *processor.parameters.getParameter (parameterTable[index].id);
}

void PlainRun::setPlainValue (size_t index, float value)
{
    auto& p = parameter (index);
    // The plain value goes through the parameter's own range to a normalised one, and is set as a
    // host change would set it.
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

void PlainRun::setNormalisedValue (size_t index, float value)
{
    auto& p = parameter (index);
    if (! juce::approximatelyEqual (p.getValue(), value))
        p.setValueNotifyingHost (value);
}

juce::MemoryBlock PlainRun::saveState()
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void PlainRun::restoreState (const juce::MemoryBlock& state)
{
    // The block's size is cast to int for the reader.
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

//==============================================================================
float loudestPossibleOutput()
{
    float ceiling = 0.0f;
    for (int step = 0; step <= 400; ++step)
    {
        // The drive is swept over 401 settings, from 0 to 4 in steps of 0.01; at each, the curve's
        // value at its turning point is taken, and the largest magnitude is kept.
        const auto drive = vesper::saturationDriveFor ((float) step * 0.01f);
        ceiling = std::max (ceiling, std::abs (vesper::saturationCurve (vesper::saturationTurningPoint (drive), drive)));
    }
    // The table entries at 8 and 7 serve as makeup and output gain; their largest decibel values
    // become linear factors, and the product gets a margin of a tenth of a percent.
    const auto& makeup = parameterTable[8];
    const auto& output = parameterTable[7];
    // The output stage divides by the input drive, which is never below 1.
    return ceiling * juce::Decibels::decibelsToGain (makeup.max) * juce::Decibels::decibelsToGain (output.max) * 1.001f;
}

void checkBlock (std::span<const float> actual, const std::vector<float>* expected, const std::string& what)
{
    // Worked out once, on the first check of the process.
    static const auto loudest = loudestPossibleOutput();
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // NaN fails isfinite, so it is caught here even when no expected block is given.
        if (! std::isfinite (actual[i]) || std::abs (actual[i]) > loudest)
            throw Failure { what + ": sample " + std::to_string (i) + " is " + std::to_string (actual[i])
                            + ", beyond the loudest possible output " + std::to_string (loudest) };
    }
    if (expected == nullptr)
        return;

    std::optional<size_t> first;
    float largest = 0.0f;
    for (size_t i = 0; i < actual.size(); ++i)
    {
        // A bit-wise compare: a NaN matches a NaN of the same bits, while 0.0 and -0.0 count as
        // different.
        if (std::memcmp (&actual[i], &(*expected)[i], sizeof (float)) != 0)
        {
            // value_or keeps the first differing index while later ones only widen `largest`.
            first = first.value_or (i);
            largest = std::max (largest, std::abs (actual[i] - (*expected)[i]));
        }
    }
    if (first)
        throw Failure { what + ": differs from the plain run from sample " + std::to_string (*first) + " on ("
                        + std::to_string (actual[*first]) + " against " + std::to_string ((*expected)[*first])
                        + "), by up to " + std::to_string (largest) };
}
} // namespace hostfuzz

//==============================================================================
namespace
{
// With no seed set, each format is fuzzed for `seconds` from `firstSeed` on; with one, only that
// sequence runs.
struct Options
{
    std::vector<std::string> formats { "lv2", "vst3", "processor" };
    std::optional<uint64_t> seed;
    uint64_t firstSeed = 1;
    double seconds = 10.0;
};

std::optional<Options> parse (int argc, char** argv)
{
    Options options;
    // Arguments come as name and value pairs, and a name given twice takes its last value; an
    // unknown name rejects the whole line.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--format")
            options.formats = { value };
        else if (name == "--seed")
            options.seed = std::stoull (value);
        else if (name == "--first-seed")
            options.firstSeed = std::stoull (value);
        else if (name == "--seconds")
            options.seconds = std::stod (value);
        else
            return std::nullopt;
    }
    // An even argc means an odd number of arguments: a name left without a value.
    if (argc % 2 == 0)
        return std::nullopt;
    return options;
}

// Runs one sequence; prints it and returns false when it fails (always
// prints it when `verbose`).
bool runSequence (const std::string& format, const hostfuzz::SequenceRunner& runner, uint64_t seed, bool verbose)
{
    hostfuzz::Log log;
    std::optional<std::string> failure;
    try
    {
        runner (seed, log);
    }
    catch (const hostfuzz::Failure& f)
    {
        failure = f.what;
    }

    if (failure || verbose)
    {
        // A failing sequence shows at most its last 40 steps: of 100 steps, steps 60 to 99. A
        // verbose run shows all of them.
        const auto shown = verbose ? log.steps.size() : std::min<size_t> (log.steps.size(), 40);
        std::cout << format << " sequence " << seed << ", " << log.steps.size() << " steps"
                  << (shown < log.steps.size() ? " (the last " + std::to_string (shown) + ")" : "") << ":\n";
        for (auto i = log.steps.size() - shown; i < log.steps.size(); ++i)
            std::cout << "  " << i << ": " << log.steps[i] << "\n";
    }
    if (failure)
    {
        std::cout << "FAILED: " << *failure << "\n"
                  << "again: vesper-host-fuzzer --format " << format << " --seed " << seed << std::endl;
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    if (! options)
    {
        std::cerr << "usage: vesper-host-fuzzer [--format lv2|vst3|processor] [--seconds S] [--first-seed N] [--seed N]\n";
        return 2;
    }

    // JUCE is set up for the whole run, before any sequence makes a processor.
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::map<std::string, hostfuzz::SequenceRunner> runners { { "lv2", hostfuzz::lv2Sequences() },
                                                                    { "vst3", hostfuzz::vst3Sequences() },
                                                                    { "processor", hostfuzz::processorSequences() } };
    int passed = 0, failed = 0;
    for (const auto& format : options->formats)
    {
        const auto runner = runners.find (format);
        if (runner == runners.end())
        {
            std::cerr << "no format " << format << "\n";
            return 2;
        }

        // With --seed, each listed format runs that one sequence, printing its steps; by default
        // that is all three formats.
        if (options->seed)
        {
            (runSequence (format, runner->second, *options->seed, true) ? passed : failed)++;
            continue;
        }

        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // The double number of seconds becomes a count of the clock's own ticks.
        const auto end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (options->seconds));
        uint64_t seed = options->firstSeed, count = 0;
        bool ok = true;
        // A format stops at its first failing sequence. seed is post-incremented, so seed - 1 is
        // the last one run: from seed 1 over three sequences, the seeds are 1 to 3.
        while (ok && Clock::now() < end)
        {
            ok = runSequence (format, runner->second, seed++, false);
            ++count;
        }
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        std::cout << format << ": " << count << " sequences (seeds " << options->firstSeed << " to " << seed - 1 << ") in "
                  << juce::String (elapsed, 1) << " s, " << juce::roundToInt ((double) count * 60.0 / elapsed)
                  << " a minute" << (ok ? ", all as the plain run" : "") << std::endl;
        (ok ? passed : failed)++;
    }

    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    // 0 when no format failed and 1 when any did; usage errors returned 2 earlier.
    return failed == 0 ? 0 : 1;
}
