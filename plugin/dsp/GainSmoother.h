#pragma once

#include "Decibels.h"

#include <cmath>

namespace vesper
{
// One-pole smoothing coefficient for a time constant in milliseconds. Only
// this per-block value is worked out in double precision.
inline float smoothingCoefficient (double sampleRate, float timeMs) noexcept
{
    return (float) std::exp (-1.0 / (sampleRate * (double) (timeMs * 0.001f)));
}

// smoothingCoefficient worked out again only when the time or the rate has
// changed since the last call: an exponential a block is worth saving.
class CachedSmoothingCoefficient
{
public:
    float operator() (double sampleRate, float timeMs) noexcept
    {
        if (! isSameValue (sampleRate, lastSampleRate) || ! isSameValue (timeMs, lastTimeMs))
        {
            lastSampleRate = sampleRate;
            lastTimeMs = timeMs;
            coefficient = smoothingCoefficient (sampleRate, timeMs);
        }
        return coefficient;
    }

private:
    double lastSampleRate = 0.0;
    float lastTimeMs = 0.0f, coefficient = 0.0f;
};

// The compressor's linear gain follows its target with the attack coefficient
// while the gain falls (the target below the current gain) and the release
// coefficient otherwise. The direction is read from the difference the step
// scales, one comparison with zero; where flushing denormals makes that
// difference 0, the coefficient makes no difference.
struct GainSmoother
{
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;

    float next (float current, float target) const noexcept
    {
        const float difference = current - target;
        const float coefficient = difference > 0.0f ? attackCoefficient : releaseCoefficient;
        return target + coefficient * difference;
    }
};
} // namespace vesper
