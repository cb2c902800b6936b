#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every heap allocation made by this test program, so that a test can
// prove a stretch of code allocates nothing.
// Only this thread's allocations count: JUCE's timer thread allocates too.
namespace
{
thread_local long allocationCount = 0;
}

void* operator new (std::size_t size)
{
    ++allocationCount;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
TEST (Realtime, ProcessBlockAllocatesNothing)
{
    for (const int channels : { 1, 2 })
    {
        LarkspurAudioProcessor processor;
        ASSERT_TRUE (prepareAsHost (processor, channels, 48000.0, 4096));

        juce::MidiBuffer midi;
        auto* lumizer = processor.parameters.getParameter ("lumizer");
        auto* makeup = processor.parameters.getParameter ("makeup");

        for (const int blockSize : { 1, 2, 31, 64, 512, 1000, 4096 })
        {
            SCOPED_TRACE (::testing::Message() << channels << " channels, block " << blockSize);
            auto block = sine (channels, blockSize, 0.9f, 0.1f);

            // Parameter changes between blocks take the recompute paths too.
            lumizer->setValueNotifyingHost ((float) blockSize / 4096.0f);
            makeup->setValueNotifyingHost ((float) blockSize / 8192.0f);

            const auto before = allocationCount;
            processor.processBlock (block, midi);
            EXPECT_EQ (allocationCount - before, 0);
        }
    }
}

TEST (Realtime, TheCounterSeesAllocations)
{
    const auto before = allocationCount;
    auto vector = std::make_unique<std::vector<int>> (100);
    EXPECT_GE (allocationCount - before, 2);
}
} // namespace
