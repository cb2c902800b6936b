#pragma once

namespace vesper
{
// Static curve of a feed-forward compressor: the gain change in dB for a
// detected level, threshold and knee width (0 or more) in dB and a ratio of
// n to 1.
//
// The soft knee is a straight blend, weighted by the position within the knee,
// between the input level and the compressed level. In the lower half of the
// knee the compressed level lies above the input, so the curve lifts the level
// slightly there; the factory presets are voiced with that lift. A knee of 0
// is the hard knee: the level is compressed from the threshold on, where the
// compressed level equals the input.
inline float gainChangeDb (float levelDb, float thresholdDb, float kneeDb, float ratio) noexcept
{
    const float over = levelDb - thresholdDb;
    const float compressed = thresholdDb + over / ratio;
    const float halfKnee = kneeDb / 2.0f;
    float out = levelDb;

    if (over >= halfKnee)
        out = compressed;
    else if (over > -halfKnee)
        out = levelDb + ((over + halfKnee) / kneeDb) * (compressed - levelDb);

    return out - levelDb;
}

// The most the curve ever raises a level, as a gain. In the lower half of the
// knee (over from -K/2 to 0) the lift is ((over + K/2) / K) (-over) (1 - 1/ratio),
// largest at over = -K/4: K/16 (1 - 1/ratio), under 2.5 dB for the widest
// knee, 40 dB; as a gain, under 1.334.
inline constexpr float largestCurveGain = 1.34f;
} // namespace vesper
