// A host automating parameters while audio runs and the project is saved and
// restored, each on its own thread. Built with ThreadSanitizer, which fails
// the run on any data race.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
TEST (Concurrency, AutomationAudioAndStateOnThreeThreads)
{
    LarkspurAudioProcessor processor;
    ASSERT_TRUE (prepareAsHost (processor, 2, 48000.0, 256));

    juce::MemoryBlock initialState;
    processor.getStateInformation (initialState);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, automationWrites { 0 }, restores { 0 };
    std::atomic<bool> sawNonFinite { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        while (running)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, noise (random));
            processor.processBlock (buffer, midi);
            if (! std::isfinite (buffer.getMagnitude (0, 256)))
                sawNonFinite = true;
            ++blocks;
        }
    });

    std::thread automation ([&]
    {
        std::mt19937 random (2);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const auto& parameters = processor.getParameters();
        while (running)
        {
            parameters[(int) (random() % (unsigned) parameters.size())]->setValueNotifyingHost (value (random));
            ++automationWrites;
        }
    });

    std::thread state ([&]
    {
        while (running)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            processor.setStateInformation (initialState.getData(), (int) initialState.getSize());
            ++restores;
        }
    });

    // All three keep going until each has done its share, so their work
    // overlaps for as long as the slowest one runs: a fixed amount of work,
    // soon done on a fast machine, not cut short on a slow one.
    constexpr long blocksWanted = 5000, automationWritesWanted = 50000, restoresWanted = 500;
    waitUntil ([&]
    {
        return blocks >= blocksWanted && automationWrites >= automationWritesWanted && restores >= restoresWanted;
    }, std::chrono::minutes (5));
    running = false;
    audio.join();
    automation.join();
    state.join();

    EXPECT_GE (blocks.load(), blocksWanted);
    EXPECT_GE (automationWrites.load(), automationWritesWanted);
    EXPECT_GE (restores.load(), restoresWanted);
    EXPECT_FALSE (sawNonFinite.load());

    for (auto* parameter : processor.getParameters())
    {
        const auto v = parameter->getValue();
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << parameter->getName (100);
    }
}
} // namespace
