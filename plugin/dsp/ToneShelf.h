#pragma once

#include <juce_dsp/juce_dsp.h>

namespace vesper
{
// The tone filter is a high shelf whose corner rises from 100 Hz to 1500 Hz
// and whose boost rises from 0 to +2 dB as "lumizer" goes from 0 to 4.
inline float toneShelfCornerHz (float lumizer) noexcept { return (lumizer * 1400.0f) * 0.25f + 100.0f; }
inline float toneShelfBoostDb (float lumizer) noexcept { return (lumizer + lumizer) * 0.25f; }

// RBJ high-shelf coefficients (b0, b1, b2, a0, a1, a2) with Q 0.7071, designed
// on the stack so that the audio thread never allocates.
inline std::array<float, 6> designToneShelf (double sampleRate, float lumizer) noexcept
{
    return juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (
        sampleRate, toneShelfCornerHz (lumizer), 0.7071f,
        juce::Decibels::decibelsToGain (toneShelfBoostDb (lumizer)));
}

// The shelf's coefficients as JUCE's IIR filter keeps them, normalised by a0.
struct ShelfCoefficients
{
    float b0, b1, b2, a1, a2;
};

// Normalised with JUCE's arithmetic (juce::dsp::IIR::Coefficients): each
// coefficient times the reciprocal of a0, so the filter's output is JUCE's.
inline ShelfCoefficients normalisedShelf (const std::array<float, 6>& c) noexcept
{
    const auto a0Inverse = 1.0f / c[3];
    return { c[0] * a0Inverse, c[1] * a0Inverse, c[2] * a0Inverse, c[4] * a0Inverse, c[5] * a0Inverse };
}

// The tone shelf's filter state for a mono or stereo signal, stepped one
// frame at a time so that the chain can run it alongside other work: each
// channel's recursion is one long chain of dependent operations, which the
// processor overlaps with whatever else the loop does.
//
// The arithmetic is that of JUCE's order-2 IIR filter (transposed direct
// form II), operation for operation, so the output is the same to the last
// bit; and as JUCE's filter does after each block, state values too small to
// matter are snapped to zero.
class ToneShelfFilter
{
public:
    static constexpr int maxChannels = 2;

    void reset() noexcept { *this = {}; }

    // Frame `frame` of the first NumChannels channels, in place.
    template <int NumChannels>
    void step (float* const* channels, int frame, const ShelfCoefficients& c) noexcept
    {
        static_assert (NumChannels >= 1 && NumChannels <= maxChannels);

        for (size_t ch = 0; ch < (size_t) NumChannels; ++ch)
        {
            const auto input = channels[ch][frame];
            const auto output = (input * c.b0) + lv1[ch];
            channels[ch][frame] = output;
            lv1[ch] = (input * c.b1) - (output * c.a1) + lv2[ch];
            lv2[ch] = (input * c.b2) - (output * c.a2);
        }
    }

    // Frames [start, start + length) of the first min(numChannels, 2) channels.
    void process (float* const* channels, int numChannels, int start, int length, const ShelfCoefficients& c) noexcept
    {
        auto running = *this; // held in registers, not written back every frame
        for (int i = start; i < start + length; ++i)
        {
            if (numChannels >= 2)
                running.step<2> (channels, i, c);
            else if (numChannels == 1)
                running.step<1> (channels, i, c);
        }
        *this = running;
    }

    void snapToZero() noexcept
    {
        for (size_t ch = 0; ch < (size_t) maxChannels; ++ch)
        {
            juce::dsp::util::snapToZero (lv1[ch]);
            juce::dsp::util::snapToZero (lv2[ch]);
        }
    }

private:
    std::array<float, maxChannels> lv1 {}, lv2 {};
};
} // namespace vesper
