#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <stdexcept>
#include <vector>

// What the command line asks vesper-render to do.
struct RenderOptions
{
    enum class SampleFormat { float32, int24 };

    juce::File input, output;
    bool demo = false;
    bool quiet = false;
    int blockSize = 512;
    SampleFormat wavFormat = SampleFormat::float32;
    std::optional<int> preset;                             // 1 to 10
    std::vector<std::pair<juce::String, float>> settings;  // --set ID=VALUE, in order
    juce::File stateIn, stateOut;
};

// A command line that cannot be followed; the message says why.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Parses the arguments (without the program name). Parameter IDs are checked
// against `knownIds`; values must be numbers, the preset 1 to 10, and the
// output another file than the input.
RenderOptions parseRenderOptions (const juce::StringArray& args, const juce::StringArray& knownIds);

const char* renderUsage();
