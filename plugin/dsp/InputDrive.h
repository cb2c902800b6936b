#pragma once

#include "Decibels.h"

#include <cmath>

namespace vesper
{
// What a "drywet" step selects: the share of the compressed signal, and a
// drive into the compressor that the output stage takes out again.
struct MixStep
{
    float wetAmount;
    float drive;
};

// The tables are filled when the program loads, not on first use, so the
// audio thread never waits on a first-use guard. Drives are powers of ten:
// steps 1 and 2 drive by +3.6 dB and +2.5 dB; boosts are +1, +2 and +3 dB.
inline const MixStep mixSteps[] = {
    { 0.0f, 1.0f },
    { 0.125f, std::pow (10.0f, 0.18f) },
    { 0.25f, std::pow (10.0f, 0.125f) },
    { 0.5f, 1.0f },
    { 0.75f, 1.0f },
};

inline const float boostGains[] = { std::pow (10.0f, 0.05f), std::pow (10.0f, 0.1f), std::pow (10.0f, 0.15f) };

inline MixStep mixStepFor (float rawStep) noexcept
{
    const auto step = (int) std::lround (rawStep);
    return mixSteps[step < 0 ? 0 : (step > 4 ? 4 : step)];
}

// The input boost comes from the first switch that is on: +1, +2 or +3 dB.
// They do not add up.
inline float boostGainFor (float boost1, float boost2, float boost3) noexcept
{
    if (! isSameValue (boost1, 0.0f)) return boostGains[0];
    if (! isSameValue (boost2, 0.0f)) return boostGains[1];
    if (! isSameValue (boost3, 0.0f)) return boostGains[2];
    return 1.0f;
}
} // namespace vesper
