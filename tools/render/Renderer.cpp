#include "Renderer.h"

#include <cmath>
#include <random>

namespace
{
float peakDb (const juce::AudioBuffer<float>& audio)
{
    return juce::Decibels::gainToDecibels (audio.getMagnitude (0, audio.getNumSamples()));
}

float rmsDb (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);

    const auto count = (double) audio.getNumChannels() * audio.getNumSamples();
    return juce::Decibels::gainToDecibels (count > 0 ? (float) std::sqrt (sum / count) : 0.0f);
}
} // namespace

bool prepareAsHost (LarkspurAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    const auto accepted = processor.setBusesLayout ({ { set }, { set } });
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return accepted;
}

void processInBlocks (LarkspurAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize,
                      const std::function<void (int)>& afterBlock)
{
    juce::MidiBuffer midi;
    const auto total = audio.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        const auto length = std::min (blockSize, total - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        processor.processBlock (block, midi);

        if (afterBlock)
            afterBlock (start + length);
    }
}

RenderSummary renderInPlace (LarkspurAudioProcessor& processor, juce::AudioBuffer<float>& audio,
                             double sampleRate, int blockSize, const std::function<void (double)>& progress)
{
    RenderSummary summary;
    summary.peakInDb = peakDb (audio);
    summary.rmsInDb = rmsDb (audio);

    prepareAsHost (processor, audio.getNumChannels(), sampleRate, blockSize);

    const auto total = audio.getNumSamples();
    processInBlocks (processor, audio, blockSize, [&] (int done)
    {
        summary.largestReductionDb = std::max (summary.largestReductionDb, -processor.appliedGainChangeDb());
        if (progress)
            progress ((double) done / total);
    });

    processor.releaseResources();
    summary.peakOutDb = peakDb (audio);
    summary.rmsOutDb = rmsDb (audio);
    return summary;
}

std::optional<float> setPlainValue (LarkspurAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);

    const auto& range = parameter->getNormalisableRange();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));

    if (plainValue < range.start || plainValue > range.end)
        return processor.parameters.getRawParameterValue (id)->load();
    return std::nullopt;
}

juce::AudioBuffer<float> makeDemoClip (double sampleRate)
{
    const auto beats = 8;
    const auto beatLength = (int) (sampleRate * 0.5); // 120 BPM
    juce::AudioBuffer<float> clip (2, beats * beatLength);
    clip.clear();

    std::mt19937 random (2024);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto addHit = [&] (int start, float seconds, float level, float pan, auto&& voice)
    {
        const auto length = std::min ((int) (seconds * sampleRate), clip.getNumSamples() - start);
        for (int i = 0; i < length; ++i)
        {
            const auto t = (float) (i / sampleRate);
            const auto sample = level * voice (t);
            clip.addSample (0, start + i, sample * (1.0f - pan));
            clip.addSample (1, start + i, sample * (1.0f + pan));
        }
    };

    for (int beat = 0; beat < beats; ++beat)
    {
        const auto start = beat * beatLength;

        // Kick on every beat: a falling sine with a fast decay.
        addHit (start, 0.35f, 0.6f, 0.0f, [] (float t)
                { return std::sin (juce::MathConstants<float>::twoPi * (45.0f * t + 60.0f * (1.0f - std::exp (-t * 30.0f)) / 30.0f))
                         * std::exp (-t * 9.0f); });

        // Snare on the off beats: noise over a short tone.
        if (beat % 2 == 1)
            addHit (start, 0.25f, 0.35f, 0.1f, [&] (float t)
                    { return (0.7f * noise (random) + 0.3f * std::sin (juce::MathConstants<float>::twoPi * 190.0f * t))
                             * std::exp (-t * 18.0f); });

        // Hats on every eighth note.
        for (int eighth = 0; eighth < 2; ++eighth)
            addHit (start + eighth * beatLength / 2, 0.06f, 0.12f, -0.3f, [&] (float t)
                    { return noise (random) * std::exp (-t * 70.0f); });
    }

    return clip;
}
