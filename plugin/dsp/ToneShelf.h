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
} // namespace vesper
