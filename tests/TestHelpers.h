#pragma once

// What the tests share: the processor hosted as vesper-render hosts it
// (prepareAsHost, processInBlocks, setPlainValue), test signals, a bit for bit
// comparison of buffers, and waits that end as soon as their condition holds.

#include "PluginProcessor.h"
#include "Renderer.h"

#if JUCE_MAC
 #include <CoreFoundation/CoreFoundation.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

inline float plain (LarkspurAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

// Uniform noise in [-amplitude, amplitude], the same for the same seed.
inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, unsigned seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, uniform (random));
    return buffer;
}

// amplitude × sin (radiansPerSample × i), the same on every channel.
inline juce::AudioBuffer<float> sine (int channels, int samples, float amplitude, float radiansPerSample)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, amplitude * std::sin ((float) i * radiansPerSample));
    return buffer;
}

// Same shape and the same bits in every sample; otherwise says where they differ first.
inline ::testing::AssertionResult identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure() << a.getNumChannels() << " channels of " << a.getNumSamples()
                                             << " samples against " << b.getNumChannels() << " of " << b.getNumSamples();
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (ch, i), b.getReadPointer (ch, i), sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << ch << ", sample " << i << ": "
                                                     << a.getSample (ch, i) << " against " << b.getSample (ch, i);
    return ::testing::AssertionSuccess();
}

// Long enough for the slowest machine; a wait that holds returns at once.
inline constexpr std::chrono::seconds waitTimeout { 30 };

// Checks `condition` about every millisecond until it holds or `timeout`
// passes. Returns whether it held.
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = waitTimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Delivers every message already posted to the message thread (the test
// thread), and those they post in turn, as the host's event loop would. The
// public MessageManager::runDispatchLoopUntil exists only when JUCE is
// compiled with modal loops, which plug-in builds leave out, and the tests
// link the plug-in's compiled JUCE; so this takes steps of the loop JUCE posts
// its messages to: on macOS the main thread's CoreFoundation run loop,
// elsewhere JUCE's own dispatch step.
#if JUCE_MAC
inline void deliverPendingMessages()
{
    while (CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0, true) == kCFRunLoopRunHandledSource)
    {
    }
}
#else
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

inline void deliverPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
#endif

// Delivers messages until `condition` holds once all those pending are
// delivered, or until `timeout` passes. Returns whether it held.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout = waitTimeout)
{
    return waitUntil ([&]
    {
        deliverPendingMessages();
        return condition();
    }, timeout);
}
