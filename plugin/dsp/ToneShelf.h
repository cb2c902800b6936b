#pragma once

#include "Decibels.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <limits>

namespace vesper
{
// The tone filter is a high shelf whose corner rises from 100 Hz to 1500 Hz
// and whose boost rises from 0 to +2 dB as "lumizer" goes from 0 to 4.
inline float toneShelfCornerHz (float lumizer) noexcept { return (lumizer * 1400.0f) * 0.25f + 100.0f; }
inline float toneShelfBoostDb (float lumizer) noexcept { return (lumizer + lumizer) * 0.25f; }

// RBJ high-shelf coefficients (b0, b1, b2, a0, a1, a2) with Q 0.7071 for a
// "lumizer" of 0 to 4. The cookbook's formulas, worked in single precision
// operation for operation as JUCE's makeHighShelf works them (the same library
// calls, the same order of rounding), so the shelf is JUCE's to the last bit (a
// test compares the two); written out here, inline, the design costs much less
// than the call into JUCE, which a host that automates "lumizer" pays in every
// block. The boost is never negative, so the gain needs no lower bound.
inline std::array<float, 6> designToneShelf (double sampleRate, float lumizer) noexcept
{
    constexpr float q = 0.7071f;
    const auto A = std::sqrt (std::pow (10.0f, toneShelfBoostDb (lumizer) * 0.05f));
    const auto aMinus1 = A - 1.0f;
    const auto aPlus1 = A + 1.0f;
    const auto omega = (2.0f * juce::MathConstants<float>::pi * toneShelfCornerHz (lumizer)) / (float) sampleRate;
    const auto cosOmega = std::cos (omega);
    const auto beta = std::sin (omega) * std::sqrt (A) / q;
    const auto aMinus1TimesCos = aMinus1 * cosOmega;

    return { A * (aPlus1 + aMinus1TimesCos + beta),
             A * -2.0f * (aMinus1 + aPlus1 * cosOmega),
             A * (aPlus1 + aMinus1TimesCos - beta),
             aPlus1 - aMinus1TimesCos + beta,
             2.0f * (aMinus1 - aPlus1 * cosOmega),
             aPlus1 - aMinus1TimesCos - beta };
}

// The tone shelf stage for a mono or stereo signal: the shelf designed for
// the block's "lumizer", and the filter's state.
//
// The arithmetic is JUCE's: its coefficient normalisation, and its order-2
// IIR filter (transposed direct form II) operation for operation, so the
// output is the same to the last bit; and as JUCE's filter does after each
// block, state values too small to matter are snapped to zero.
//
// The filter is stepped one frame at a time, so that the chain can run it
// beside other work: each channel's recursion is one long chain of dependent
// operations, which the processor overlaps with whatever else the loop does.
// The two channels go through it side by side, one in each lane of a vector.
class ToneShelf
{
public:
    static constexpr int maxChannels = 2;

    void reset() noexcept { lv1 = lv2 = Lanes {}; }

    // The shelf for `lumizer` at `sampleRate`, designed only when either has
    // changed since the last design: the same inputs give the same design.
    void design (double sampleRate, float lumizer) noexcept
    {
        if (isSameValue (lumizer, designedFor.lumizer) && isSameValue (sampleRate, designedFor.sampleRate))
            return;

        designedFor = { lumizer, sampleRate };
        const auto c = designToneShelf (sampleRate, lumizer);
        const auto a0Inverse = 1.0f / c[3];
        b0 = broadcast (c[0] * a0Inverse);
        b1 = broadcast (c[1] * a0Inverse);
        b2 = broadcast (c[2] * a0Inverse);
        a1 = broadcast (c[4] * a0Inverse);
        a2 = broadcast (c[5] * a0Inverse);
    }

    // Frame `frame` of the first NumChannels channels, in place.
    template <int NumChannels>
    void step (float* const* channels, int frame) noexcept
    {
        static_assert (NumChannels >= 1 && NumChannels <= maxChannels);

        Lanes input {};
        for (int ch = 0; ch < NumChannels; ++ch)
            input[ch] = channels[ch][frame];

        const Lanes output = (input * b0) + lv1;
        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);

        for (int ch = 0; ch < NumChannels; ++ch)
            channels[ch][frame] = output[ch];
    }

    // Frames [start, start + length) of the first NumChannels channels.
    template <int NumChannels>
    void process (float* const* channels, int start, int length) noexcept
    {
        auto running = *this; // held in registers, not written back every frame
        #pragma GCC unroll 4
        for (int i = start; i < start + length; ++i)
            running.step<NumChannels> (channels, i);
        *this = running;
    }

    void snapToZero() noexcept
    {
        for (int ch = 0; ch < maxChannels; ++ch)
            for (auto* state : { &lv1, &lv2 })
            {
                auto value = (*state)[ch];
                juce::dsp::util::snapToZero (value);
                (*state)[ch] = value;
            }
    }

private:
    // Four floats in a vector register (GCC's and Clang's vector extension):
    // the channels in the first two lanes, nothing in the others.
    using Lanes = float __attribute__ ((vector_size (16)));

    static Lanes broadcast (float value) noexcept { return Lanes { value, value, value, value }; }

    Lanes b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    Lanes lv1 {}, lv2 {};

    struct
    {
        float lumizer = std::numeric_limits<float>::quiet_NaN();
        double sampleRate = 0.0;
    } designedFor;
};
} // namespace vesper
