// Speed of the processor's audio path against a chain of JUCE's own DSP
// processors doing comparable work, on stereo 48 kHz audio.

#include "Renderer.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int secondsOfAudio = 2;
constexpr int totalFrames = (int) sampleRate * secondsOfAudio;

// Programme-like material: a mix of tones and noise swinging between about
// -30 and 0 dBFS, so the compressor spends time both above and below its
// threshold.
juce::AudioBuffer<float> testSignal()
{
    juce::AudioBuffer<float> audio (2, totalFrames);
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (int i = 0; i < totalFrames; ++i)
    {
        const auto t = (float) i / (float) sampleRate;
        const auto envelope = 0.05f + 0.45f * (1.0f + std::sin (juce::MathConstants<float>::twoPi * 2.0f * t));
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, envelope * (std::sin (juce::MathConstants<float>::twoPi * (110.0f + 55.0f * (float) ch) * t) + noise (random)));
    }
    return audio;
}

void VesperComp (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto source = testSignal();
    auto audio = source;

    LarkspurAudioProcessor processor;
    prepareAsHost (processor, 2, sampleRate, blockSize);

    for (auto _ : state)
    {
        processInBlocks (processor, audio, blockSize);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

// Shelf, compressor, tanh saturation and gain from juce::dsp.
void JuceChain (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto source = testSignal();
    auto audio = source;

    using Shelf = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    juce::dsp::ProcessorChain<Shelf, juce::dsp::Compressor<float>, juce::dsp::WaveShaper<float, float (*) (float)>, juce::dsp::Gain<float>> chain;
    *chain.get<0>().state = *juce::dsp::IIR::Coefficients<float>::makeHighShelf (sampleRate, 1150.0f, 0.7071f, 1.1885f);
    chain.get<1>().setThreshold (-18.0f);
    chain.get<1>().setRatio (2.0f);
    chain.get<1>().setAttack (3.0f);
    chain.get<1>().setRelease (100.0f);
    chain.get<2>().functionToUse = [] (float x) { return std::tanh (x); };
    chain.get<3>().setGainDecibels (0.0f);
    chain.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    for (auto _ : state)
    {
        for (int start = 0; start < totalFrames; start += blockSize)
        {
            juce::dsp::AudioBlock<float> block (audio.getArrayOfWritePointers(), 2, (size_t) start,
                                                (size_t) std::min (blockSize, totalFrames - start));
            chain.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

BENCHMARK (VesperComp)->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (JuceChain)->Arg (32)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);

// Prints the usual table, then each run's time per stereo frame and
// real-time factor, and how the processor compares with the JUCE chain.
class FrameReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.run_name.args.empty())
                secondsPerFrame[run.run_name.function_name][std::stoi (run.run_name.args)]
                    = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) / totalFrames;
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (secondsPerFrame.empty())
            return;

        std::printf ("\n%-12s %6s %14s %12s\n", "chain", "block", "ns per frame", "x real time");
        for (const auto& [name, byBlock] : secondsPerFrame)
            for (const auto& [block, seconds] : byBlock)
                std::printf ("%-12s %6d %14.1f %12.0f\n", name.c_str(), block, seconds * 1.0e9, 1.0 / (seconds * sampleRate));

        std::printf ("\n");
        for (const auto& [block, ours] : secondsPerFrame["VesperComp"])
            if (const auto juce = secondsPerFrame["JuceChain"].find (block); juce != secondsPerFrame["JuceChain"].end())
                std::printf ("block %-5d Vesper Comp runs %.2f times as fast as the JUCE chain\n", block, juce->second / ours);
    }

private:
    std::map<std::string, std::map<int, double>> secondsPerFrame;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
}
