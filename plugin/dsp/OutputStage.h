#pragma once

#include "GainCurve.h"
#include "Saturation.h"

namespace vesper
{
// What follows the gain computer for each sample of a channel: the driven
// input is split into a compressed (wet) and an uncompressed (dry) share,
// mixed by the "drywet" step, saturated, brought to level by the makeup and
// output gains, and divided by the input drive.
//
// The compressed share meets the makeup gain twice: once before the mix, so
// that it enters the saturation at the level the compression took from it,
// and once more with the output gain, which is where the dry share gets its
// makeup. The stage is voiced that way; the factory presets rely on it.
//
// Dividing by the input drive (step drive times boost) removes it from both
// shares: at low levels the boost switches and steps change the output only
// through the compression and the saturation.
struct OutputStage
{
    float stepDrive, boost, wetAmount, makeup, output;
    Saturation saturation;

    float driven (float input) const noexcept { return stepDrive * (boost * input); }

    // The largest magnitude the saturation can meet for input samples up to
    // `largestInput`: both shares at their largest, the compressor's gain at
    // the most the gain curve ever gives.
    float largestMixed (float largestInput) const noexcept
    {
        return driven (largestInput) * (makeup * largestCurveGain * wetAmount + (1.0f - wetAmount));
    }

    float process (float input, float compressorGain) const noexcept
    {
        const auto dry = driven (input);
        const auto wet = makeup * (compressorGain * dry);
        const auto mixed = wet * wetAmount + dry * (1.0f - wetAmount);
        return makeup * (output * saturation.process (mixed)) / (stepDrive * boost);
    }
};
} // namespace vesper
