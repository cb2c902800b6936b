#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

// Feeds arbitrary bytes to the state reader of one long-lived processor, so
// that restores build on each other as in a long session, and checks after
// every input that each parameter is still a number inside its range and that
// the state can be written again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: the fuzzer leaves through exit(), and static
    // destructors would tear JUCE down in an order it does not expect.
    static auto* const juce = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new LarkspurAudioProcessor();
    juce::ignoreUnused (juce);

    processor.setStateInformation (data, (int) std::min (size, (std::size_t) std::numeric_limits<int>::max()));

    for (auto* param : processor.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto value = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();

        if (! std::isfinite (value) || value < range.start || value > range.end)
            std::abort();
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (saved.getSize() < 9)
        std::abort();

    return 0;
}
