// Processor sequences: the processor called as an Audio Unit host calls it
// through JUCE's wrapper: reset() between any two blocks (a host's Reset,
// which comes without the callback lock), prepareToPlay with a new rate or
// block size, parameters and the state set between blocks. The plain run
// forgets its history by being prepared again instead of by reset().

#include "HostFuzzer.h"

namespace hostfuzz
{
namespace
{
void runSequence (uint64_t seed, Log& log)
{
    Random random (seed);
    const auto numChannels = random.chance (0.3) ? 1 : 2;
    auto sampleRate = random.sampleRate();
    auto maxBlock = random.pick ({ 32, 64, 100, 256, 512, 1024, 4096 });
    log ("prepare " + std::to_string (numChannels) + " channels at " + std::to_string ((int) sampleRate) + " Hz, blocks of up to "
         + std::to_string (maxBlock));
    PlainRun host (numChannels, sampleRate, maxBlock), plain (numChannels, sampleRate, maxBlock);
    std::optional<juce::MemoryBlock> saved;

    const auto numSteps = random.between (4, 30);
    for (int step = 0; step < numSteps; ++step)
    {
        const auto roll = random.below (100);
        if (roll < 25)
        {
            const auto parameter = (size_t) random.below ((int) parameterTable.size());
            const auto value = random.uniform (0.0f, 1.0f);
            log (std::string ("set ") + parameterTable[parameter].id + " to " + std::to_string (value) + " of its range");
            host.setNormalisedValue (parameter, value);
            plain.setNormalisedValue (parameter, value);
        }
        else if (roll < 40)
        {
            log ("reset");
            host.reset();
            plain.restart (sampleRate, maxBlock);
        }
        else if (roll < 45)
        {
            sampleRate = random.sampleRate();
            maxBlock = random.pick ({ 32, 64, 100, 256, 512, 1024, 4096 });
            log ("prepare at " + std::to_string ((int) sampleRate) + " Hz, blocks of up to " + std::to_string (maxBlock));
            host.restart (sampleRate, maxBlock);
            plain.restart (sampleRate, maxBlock);
        }
        else if (roll < 50)
        {
            log ("save the state");
            saved = host.saveState();
        }
        else if (roll < 55 && saved)
        {
            log ("set the saved state");
            host.restoreState (*saved);
            plain.restoreState (*saved);
        }
        else
        {
            const auto length = random.pick ({ 1, maxBlock, random.between (1, maxBlock) | 1, random.between (1, maxBlock) });
            log ("process " + std::to_string (length) + " frames");
            std::vector<std::vector<float>> audio;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                audio.emplace_back ((size_t) length);
                random.fillInput (audio.back().data(), length);
            }
            auto expected = audio;
            host.process (audio, length);
            plain.process (expected, length);
            for (int ch = 0; ch < numChannels; ++ch)
                checkBlock (audio[(size_t) ch], &expected[(size_t) ch], "step " + std::to_string (log.steps.size() - 1) + ", channel " + std::to_string (ch));
        }
    }
}
} // namespace

SequenceRunner processorSequences() { return runSequence; }
} // namespace hostfuzz
