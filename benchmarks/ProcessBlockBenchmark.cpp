// Speed of the processor's audio path against a chain of JUCE's own DSP
// processors doing comparable work, on stereo 48 kHz audio: with settings held
// still, and with threshold and "lumizer" moved before every block as host
// automation moves them.

#include "Renderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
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

// Host automation as peerbench's --automate and --sweep move it: a new value
// before every block, threshold on a triangle from -40 to -10 dB and
// "lumizer" on one from 0 to 4, one cycle a second.
float triangle (int frame, float low, float high)
{
    const auto phase = std::fmod ((double) frame / sampleRate, 1.0);
    return low + (high - low) * (float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
}

// Every iteration starts from the same fresh input: the copy happens with the
// clock stopped, so each pass compresses programme material, not the output
// of the pass before.
template <typename ProcessBlock>
void runOnFreshInput (benchmark::State& state, int blockSize, ProcessBlock&& processBlock)
{
    const auto source = testSignal();
    juce::AudioBuffer<float> audio (2, totalFrames);

    for (auto _ : state)
    {
        state.PauseTiming();
        audio.makeCopyOf (source, true);
        state.ResumeTiming();

        for (int start = 0; start < totalFrames; start += blockSize)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, totalFrames - start));
            processBlock (block, start);
        }
        benchmark::DoNotOptimize (audio.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

void vesperComp (benchmark::State& state, bool automated)
{
    const auto blockSize = (int) state.range (0);
    LarkspurAudioProcessor processor;
    prepareAsHost (processor, 2, sampleRate, blockSize);
    auto* threshold = processor.parameters.getParameter ("threshold");
    auto* lumizer = processor.parameters.getParameter ("lumizer");
    juce::MidiBuffer midi;

    runOnFreshInput (state, blockSize, [&] (juce::AudioBuffer<float>& block, int start)
    {
        if (automated)
        {
            threshold->setValueNotifyingHost (threshold->convertTo0to1 (triangle (start, -40.0f, -10.0f)));
            lumizer->setValueNotifyingHost (lumizer->convertTo0to1 (triangle (start, 0.0f, 4.0f)));
        }
        processor.processBlock (block, midi);
    });
}

void VesperComp (benchmark::State& state) { vesperComp (state, false); }
void VesperCompAutomated (benchmark::State& state) { vesperComp (state, true); }

// Shelf, compressor, tanh saturation and gain from juce::dsp; automated, the
// compressor's threshold and the shelf (as "lumizer" moves it) change every
// block.
void juceChain (benchmark::State& state, bool automated)
{
    const auto blockSize = (int) state.range (0);

    using Shelf = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    juce::dsp::ProcessorChain<Shelf, juce::dsp::Compressor<float>, juce::dsp::WaveShaper<float, float (*) (float)>, juce::dsp::Gain<float>> chain;
    const auto designShelf = [&chain] (float lumizer)
    {
        *chain.get<0>().state = juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
            sampleRate, lumizer * 350.0f + 100.0f, 0.7071f, juce::Decibels::decibelsToGain (lumizer * 0.5f));
    };
    designShelf (3.0f);
    chain.get<1>().setThreshold (-18.0f);
    chain.get<1>().setRatio (2.0f);
    chain.get<1>().setAttack (3.0f);
    chain.get<1>().setRelease (100.0f);
    chain.get<2>().functionToUse = [] (float x) { return std::tanh (x); };
    chain.get<3>().setGainDecibels (0.0f);
    chain.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    runOnFreshInput (state, blockSize, [&] (juce::AudioBuffer<float>& block, int start)
    {
        if (automated)
        {
            chain.get<1>().setThreshold (triangle (start, -40.0f, -10.0f));
            designShelf (triangle (start, 0.0f, 4.0f));
        }
        juce::dsp::AudioBlock<float> audioBlock (block);
        chain.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
    });
}

void JuceChain (benchmark::State& state) { juceChain (state, false); }
void JuceChainAutomated (benchmark::State& state) { juceChain (state, true); }

BENCHMARK (VesperComp)->Arg (32)->Arg (64)->Arg (256)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (VesperCompAutomated)->Arg (32)->Arg (64)->Arg (256)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (JuceChain)->Arg (32)->Arg (64)->Arg (256)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (JuceChainAutomated)->Arg (32)->Arg (64)->Arg (256)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);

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

        std::printf ("\n%-20s %6s %14s %12s\n", "chain", "block", "ns per frame", "x real time");
        for (const auto& [name, byBlock] : secondsPerFrame)
            for (const auto& [block, seconds] : byBlock)
                std::printf ("%-20s %6d %14.1f %12.0f\n", name.c_str(), block, seconds * 1.0e9, 1.0 / (seconds * sampleRate));

        for (const auto* kind : { "", "Automated" })
        {
            std::printf ("\n");
            const auto ours = secondsPerFrame[std::string ("VesperComp") + kind];
            const auto juce = secondsPerFrame[std::string ("JuceChain") + kind];
            const auto still = secondsPerFrame["VesperComp"];
            for (const auto& [block, seconds] : ours)
            {
                std::printf ("block %-5d%s", block, *kind != 0 ? " automated:" : "");
                if (juce.count (block) > 0)
                    std::printf (" Vesper Comp runs %.2f times as fast as the JUCE chain;", juce.at (block) / seconds);
                if (*kind != 0 && still.count (block) > 0)
                    std::printf (" %.2f times its own still cost", seconds / still.at (block));
                std::printf ("\n");
            }
        }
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
