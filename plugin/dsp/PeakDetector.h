#pragma once

#include "Decibels.h"
#include "FastMath.h"

namespace vesper
{
// The loudest input channel of one frame, after the input boost and the step
// drive, as a magnitude. The small offset keeps the logarithm's argument
// positive. Taking the logarithm of the largest magnitude gives the same level
// as taking the largest of the per-channel logarithms, since log10 is
// monotonic, at a single logarithm per frame.
inline float drivenPeak (const float* const* channels, int numChannels, int sample, float stepDrive, float boost) noexcept
{
    float loudest = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float magnitude = std::abs (stepDrive * (boost * channels[ch][sample])) + 1.0e-9f;
        loudest = magnitude > loudest ? magnitude : loudest;
    }
    return loudest;
}

// The detected level in dB of a driven peak; silence reads -100 dB. The peak
// must be positive and finite, as drivenPeak's is for finite input.
inline float peakLevelDb (float peak) noexcept
{
    const float db = 20.0f * fastmath::log10 (peak);
    return db > minusInfinityDb ? db : minusInfinityDb;
}
} // namespace vesper
