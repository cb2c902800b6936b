// Costs a user notices in the window: decoding the pictures, opening the
// editor (first and later times) and painting it.

#include "BinaryData.h"
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
juce::Image decode (const void* data, int size) { return juce::ImageCache::getFromMemory (data, size); }

void forgetDecodedPictures()
{
    juce::ImageCache::setCacheTimeout (0);
    juce::ImageCache::releaseUnusedImages();
}

void DecodeBothPictures (benchmark::State& state)
{
    for (auto _ : state)
    {
        forgetDecodedPictures();
        auto background = decode (BinaryData::background_png, BinaryData::background_pngSize);
        auto strip = decode (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);
        benchmark::DoNotOptimize (strip.getPixelData());
    }
}

void CachedPictureRequest (benchmark::State& state)
{
    const auto held = decode (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);
    for (auto _ : state)
    {
        auto again = decode (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);
        if (again.getPixelData() != held.getPixelData())
            state.SkipWithError ("the second request decoded again");
    }
}

void OpenFirstEditor (benchmark::State& state)
{
    LarkspurAudioProcessor processor;
    for (auto _ : state)
    {
        forgetDecodedPictures();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (editor.get());
    }
}

void OpenLaterEditor (benchmark::State& state)
{
    LarkspurAudioProcessor processor;
    const auto held = decode (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (editor.get());
    }
}

void PaintEditor (benchmark::State& state)
{
    LarkspurAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, true);
    }
}

BENCHMARK (DecodeBothPictures)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (CachedPictureRequest)->Unit (benchmark::kMicrosecond);
BENCHMARK (OpenFirstEditor)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (OpenLaterEditor)->Unit (benchmark::kMillisecond);
BENCHMARK (PaintEditor)->Unit (benchmark::kMillisecond);
} // namespace
