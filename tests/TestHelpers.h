#pragma once

// What the tests share: the processor hosted as vesper-render hosts it
// (prepareAsHost, processInBlocks, setPlainValue), test signals, a bit for bit
// comparison of buffers, JUCE's own design of the tone shelf, waits that end as soon as their condition holds, and
// work handed to the message thread.

#include "PluginProcessor.h"
#include "Renderer.h"
#include "dsp/ToneShelf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>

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

// The tone shelf for `lumizer` as JUCE designs it: the reference the
// plug-in's own design is held to.
inline std::array<float, 6> juceToneShelf (double sampleRate, float lumizer)
{
    return juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
        sampleRate, vesper::toneShelfCornerHz (lumizer), 0.7071f,
        juce::Decibels::decibelsToGain (vesper::toneShelfBoostDb (lumizer)));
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

// Runs `work` on the message thread, once every message posted before it has
// been delivered, and returns what it returns: how tests act as the user and
// look at the editor. The message thread is the main thread, which runs
// JUCE's loop in the test programs built with TestApplication.cpp.
template <typename Work>
auto onMessageThread (Work&& work)
{
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>)
    {
        std::function<void()> call (std::ref (work));
        juce::MessageManager::getInstance()->callFunctionOnMessageThread ([] (void* function) -> void*
        {
            (*static_cast<std::function<void()>*> (function))();
            return nullptr;
        }, &call);
    }
    else
    {
        std::optional<Result> result;
        onMessageThread ([&] { result.emplace (work()); });
        return std::move (*result);
    }
}
