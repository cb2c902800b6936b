#pragma once

#include "Decibels.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace vesper
{
// The loudest input channel of one frame, after the input boost and the step
// drive, as a magnitude. The small offset keeps the logarithm's argument
// positive. Taking the logarithm of the largest magnitude gives the same level
// as taking the largest of the per-channel logarithms, since log10 is
// monotonic, at a single logarithm per frame. The drive is applied to the
// loudest input alone: multiplying by a positive number and adding the offset
// are monotonic in float as well, so the result is the same to the last bit as
// driving every channel first.
inline float drivenPeak (const float* const* channels, int numChannels, int sample, float stepDrive, float boost) noexcept
{
    if (numChannels < 1)
        return 0.0f;

    float loudest = std::abs (channels[0][sample]);
    for (int ch = 1; ch < numChannels; ++ch)
        loudest = std::max (loudest, std::abs (channels[ch][sample]));
    return stepDrive * (boost * loudest) + 1.0e-9f;
}

// The detected level in dB of a driven peak; silence reads -100 dB. The peak
// must be positive and finite, as drivenPeak's is for finite input.
inline float peakLevelDb (float peak) noexcept
{
    return std::max (20.0f * fastmath::log10 (peak), minusInfinityDb);
}
} // namespace vesper
