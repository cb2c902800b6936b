#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One second of a swelling tone per channel (a different pitch on each) with
// some noise: loud enough to be compressed, and the same in every host test.
inline juce::AudioBuffer<float> testSignal (double sampleRate, int channels)
{
    juce::AudioBuffer<float> audio (channels, (int) sampleRate);
    juce::Random random (17);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto t = (float) (i / sampleRate);
        const auto envelope = 0.05f + 0.45f * (1.0f + std::sin (juce::MathConstants<float>::twoPi * 3.0f * t));
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, envelope * (std::sin (juce::MathConstants<float>::twoPi * (220.0f + 110.0f * (float) ch) * t)
                                                + 0.2f * (random.nextFloat() - 0.5f)));
    }
    return audio;
}
