#pragma once

#include "Parameters.h"

#include <array>

// The ten factory presets. Each sets the five compressor parameters and
// records its position in "preset"; nothing else changes.
struct FactoryPreset
{
    const char* name;
    float thresholdDb, attackMs, releaseMs, ratio, kneeDb;
};

inline constexpr std::array<FactoryPreset, 10> factoryPresets { {
    { "Preset 1 - Drums", -18.0f, 0.8f, 50.0f, 20.0f, 0.0f },
    { "Preset 2 - Drums Crush", -20.7f, 0.8f, 30.0f, 20.0f, 0.0f },
    { "Preset 3 - Vox-76", -18.0f, 0.8f, 70.0f, 4.0f, 20.0f },
    { "Preset 4 - Vox LA-2A", -18.0f, 10.0f, 70.0f, 3.0f, 25.0f },
    { "Preset 5 - Clicky Bass", -18.0f, 5.0f, 120.0f, 6.0f, 0.0f },
    { "Preset 6 - Smooth Bass", -18.0f, 10.0f, 70.0f, 3.0f, 25.0f },
    { "Preset 7 - Tight Pads", -18.0f, 0.2f, 300.0f, 3.0f, 40.0f },
    { "Preset 8 - Smooth Pads", -18.0f, 0.2f, 300.0f, 3.0f, 40.0f },
    { "Preset 9 - Guitars", -18.0f, 30.0f, 120.0f, 3.0f, 25.0f },
    { "Preset 10 - Percussions", -18.0f, 0.8f, 50.0f, 20.0f, 0.0f },
} };

// Writes preset `index` (0 to 9) as single value changes, without a gesture,
// in the order threshold, attack, release, ratio, knee, preset.
inline void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, int index)
{
    if (index < 0 || index >= (int) factoryPresets.size())
        return;

    const auto& preset = factoryPresets[(size_t) index];
    const std::pair<const char*, float> writes[] = {
        { ParameterIDs::threshold, preset.thresholdDb },
        { ParameterIDs::attack, preset.attackMs },
        { ParameterIDs::release, preset.releaseMs },
        { ParameterIDs::ratio, preset.ratio },
        { ParameterIDs::knee, preset.kneeDb },
        { ParameterIDs::preset, (float) index },
    };

    for (const auto& [id, plainValue] : writes)
    {
        auto* parameter = parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }
}
