#pragma once

#include "Decibels.h"

#include <cmath>

namespace vesper
{
// Level in dB of the loudest input channel of one frame, after the input
// boost and the step drive. The small
// offset keeps the logarithm's argument positive; silence reads -100 dB.
// With no channel at all the level stays at -1000 dB.
//
// Taking the logarithm of the largest magnitude gives the same result as
// taking the largest of the per-channel logarithms, since log10 is monotonic.
inline float peakLevelDb (const float* const* channels, int numChannels, int sample,
                          float stepDrive, float boost) noexcept
{
    if (numChannels <= 0)
        return -1000.0f;

    float loudest = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        loudest = std::fmax (loudest, std::abs (stepDrive * (boost * channels[ch][sample])) + 1.0e-9f);

    return gainToDecibels (loudest);
}
} // namespace vesper
