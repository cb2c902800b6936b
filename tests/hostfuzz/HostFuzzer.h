#pragma once

// The host fuzzer's shared parts: the random source every sequence is made
// from, the plain run each sequence is held to, and the checks of a block.

#include "Parameters.h"
#include "PluginProcessor.h"

#include <cstdint>
#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace hostfuzz
{
// Every choice of a sequence comes from one generator seeded with the
// sequence's number, so that the number alone brings the sequence back.
class Random
{
public:
    explicit Random (uint64_t seed) : engine (seed) {}

    int below (int n) { return (int) std::uniform_int_distribution<int64_t> (0, n - 1) (engine); }
    int between (int low, int high) { return low + below (high - low + 1); }
    bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (engine) < p; }
    float uniform (float low, float high) { return std::uniform_real_distribution<float> (low, high) (engine); }

    template <typename T>
    T pick (std::initializer_list<T> choices) { return choices.begin()[below ((int) choices.size())]; }

    // A block of input: silence, quiet or loud noise, a steady tone, and now
    // and then a sample that is not a number or not finite.
    void fillInput (float* samples, int length);

    // A value for a parameter's control port: mostly within its range, now
    // and then far outside it, infinite or not a number.
    float controlValue (const ParameterInfo& parameter);

    // A sample rate a host may run at.
    double sampleRate() { return pick ({ 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 }); }

private:
    std::mt19937_64 engine;
};

// The steps of a sequence as they are taken, printed when the sequence fails.
struct Log
{
    std::vector<std::string> steps;
    void operator() (std::string step) { steps.push_back (std::move (step)); }
};

// A failed check: what went wrong, at which step.
struct Failure
{
    std::string what;
};

// The processor driven plainly, as the renderer drives it: its own buffers,
// parameters set between blocks, each host block processed whole, or in
// pieces of the prepared length where it is longer (as the wrappers, whose
// own buffers hold no more, hand it over).
class PlainRun
{
public:
    PlainRun (int numChannels, double sampleRate, int maxBlockLength);

    // What a fresh instance does from here on: the history forgotten, the
    // parameter values kept. The processor is prepared again, as a host
    // prepares it before playback.
    void restart (double sampleRate, int maxBlockLength);

    // The processor's reset(), as hosts call it between two blocks.
    void reset() { processor.reset(); }

    // The output for `channels` of input, one block.
    void process (std::vector<std::vector<float>>& channels, int length);

    // A parameter set as an LV2 control port sets it: from a plain value.
    void setPlainValue (size_t index, float value);
    // A parameter set as VST3 sets it: from a normalised value, unless the
    // parameter holds about that already.
    void setNormalisedValue (size_t index, float value);

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& state);

private:
    juce::RangedAudioParameter& parameter (size_t index);

    int channels, preparedLength = 0;
    LarkspurAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
};

// The largest magnitude any output can have whatever the settings: the
// saturation's ceiling at its strongest drive, with the most makeup and
// output gain the parameters allow.
float loudestPossibleOutput();

// Throws a Failure unless every sample of `actual` is finite, within the
// loudest possible output, and (when `expected` is given) bit for bit the
// same as `expected`.
void checkBlock (std::span<const float> actual, const std::vector<float>* expected, const std::string& what);

// A format's fuzzing: runs sequence `seed`, logging its steps; throws a
// Failure when a check fails.
using SequenceRunner = std::function<void (uint64_t seed, Log& log)>;

SequenceRunner lv2Sequences();
SequenceRunner vst3Sequences();
SequenceRunner processorSequences();
} // namespace hostfuzz
