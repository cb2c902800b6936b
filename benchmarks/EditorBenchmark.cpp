// Costs a user notices in the window: decoding the pictures, opening the
// editor (first and later times, up to its first paint), painting it, and the
// memory the first opening takes.

#include "BinaryData.h"
#include "PictureLoader.h"
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace
{
juce::Image decode (const void* data, int size) { return PictureLoader::load (data, size); }

void forgetDecodedPictures()
{
    juce::ImageCache::setCacheTimeout (0);
    juce::ImageCache::releaseUnusedImages();
}

// Constructs the editor and paints all of it once, as its window first shows.
std::unique_ptr<juce::AudioProcessorEditor> openAndPaint (LarkspurAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (canvas);
    editor->paintEntireComponent (g, true);
    return editor;
}

// The process's resident memory now and at its peak since the last reset, in
// MB; Linux only (zero elsewhere).
struct Residency
{
    double current = 0.0, peak = 0.0;
};

Residency readResidency()
{
    Residency residency;
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
    {
        if (line.rfind ("VmRSS:", 0) == 0)
            residency.current = std::stod (line.substr (6)) / 1024.0;
        else if (line.rfind ("VmHWM:", 0) == 0)
            residency.peak = std::stod (line.substr (6)) / 1024.0;
    }
    return residency;
}

// Makes the peak start again from the current size.
void resetPeakResidency() { std::ofstream ("/proc/self/clear_refs") << "5"; }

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

// Each iteration starts with no decoded picture alive, as in a new process.
// Counters: how far the resident memory rose while the editor opened
// (peak_growth_MB) and how much of it stays while the editor is open
// (retained_MB), the largest of all iterations.
void OpenFirstEditor (benchmark::State& state)
{
    LarkspurAudioProcessor processor;
    double peakGrowth = 0.0, retained = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        forgetDecodedPictures();
        const auto before = readResidency();
        resetPeakResidency();
        state.ResumeTiming();

        const auto editor = openAndPaint (processor);

        state.PauseTiming();
        const auto after = readResidency();
        peakGrowth = std::max (peakGrowth, after.peak - before.current);
        retained = std::max (retained, after.current - before.current);
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["retained_MB"] = retained;
}

void OpenLaterEditor (benchmark::State& state)
{
    LarkspurAudioProcessor processor;
    const auto held = decode (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);
    for (auto _ : state)
        benchmark::DoNotOptimize (openAndPaint (processor).get());
}

void PaintEditor (benchmark::State& state)
{
    LarkspurAudioProcessor processor;
    const auto editor = openAndPaint (processor);
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, true);
    }
}

BENCHMARK (DecodeBothPictures)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (CachedPictureRequest)->Unit (benchmark::kMicrosecond);
BENCHMARK (OpenFirstEditor)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (OpenLaterEditor)->Unit (benchmark::kMillisecond);
BENCHMARK (PaintEditor)->Unit (benchmark::kMillisecond);
} // namespace
