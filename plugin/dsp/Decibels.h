#pragma once

#include "FastMath.h"

#include <cmath>
#include <functional>

namespace vesper
{
// -100 dB stands for minus infinity in both directions, as in juce::Decibels.
inline constexpr float minusInfinityDb = -100.0f;

inline float decibelsToGain (float db) noexcept
{
    return db > minusInfinityDb ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

// The same conversion for the per-sample path.
inline float fastDecibelsToGain (float db) noexcept
{
    return db > minusInfinityDb ? fastmath::exp10 (db * 0.05f) : 0.0f;
}

inline float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::fmax (minusInfinityDb, 20.0f * std::log10 (gain)) : minusInfinityDb;
}

// The same conversion for readings the audio thread publishes.
inline float fastGainToDecibels (float gain) noexcept
{
    return gain > 1.0e-5f ? 20.0f * fastmath::log10 (gain) : minusInfinityDb;
}

// Exact comparison, for spotting a changed value (compilers warn about ==
// on floating point, which is meant here).
template <typename Value>
inline bool isSameValue (Value a, Value b) noexcept { return std::equal_to<Value>() (a, b); }

// A decibel-valued parameter converted to a gain, recomputed only when the
// parameter's value changes: the conversion costs far more than the compare.
class CachedGain
{
public:
    float operator() (float db) noexcept
    {
        if (! isSameValue (db, lastDb))
        {
            lastDb = db;
            gain = decibelsToGain (db);
        }
        return gain;
    }

private:
    float lastDb = 0.0f;
    float gain = 1.0f;
};
} // namespace vesper
