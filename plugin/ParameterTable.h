#pragma once

// What each of the plug-in's parameters is, in one table that depends on no
// framework: the processor makes JUCE's parameter objects from it, and the
// LV2 bundle's metadata is written from it.

#include <array>
#include <cmath>

// The string IDs by which hosts, the saved state, the editor and the presets
// find the plug-in's parameters.
namespace ParameterIDs
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* attack    = "attack";
inline constexpr const char* release   = "release";
inline constexpr const char* knee      = "knee";
inline constexpr const char* dryWet    = "drywet";
inline constexpr const char* lumizer   = "lumizer";
inline constexpr const char* ratio     = "ratio";
inline constexpr const char* output    = "output";
inline constexpr const char* makeup    = "makeup";
inline constexpr const char* boost1    = "boost1";
inline constexpr const char* boost2    = "boost2";
inline constexpr const char* boost3    = "boost3";
inline constexpr const char* preset    = "preset";
} // namespace ParameterIDs

// Every parameter value the signal chain reads, taken at one moment, in the
// parameters' own units (switches 0 or 1, the Dry/Wet step a whole number).
struct ChainSettings
{
    float thresholdDb, attackMs, releaseMs, kneeDb, dryWetStep, lumizer, outputDb, makeupDb, ratio, boost1, boost2, boost3;
};

// How a parameter moves: continuously in steps of its interval, by whole
// numbers, or as an on/off switch.
enum class ParameterKind
{
    continuous,
    wholeNumber,
    toggle
};

struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float min, max, interval, defaultValue;
    float ChainSettings::*chainField; // where the chain reads it; null when it does not
};

// The thirteen parameters, in index order: the one place that says what each
// is. The order is part of the host-facing interface and must not change.
inline constexpr std::array<ParameterInfo, 13> parameterTable { {
    { ParameterIDs::threshold, "Threshold", ParameterKind::continuous, -60.0f, 0.0f, 0.1f, -18.0f, &ChainSettings::thresholdDb },
    { ParameterIDs::attack, "Attack", ParameterKind::continuous, 0.1f, 200.0f, 0.1f, 3.0f, &ChainSettings::attackMs },
    { ParameterIDs::release, "Release", ParameterKind::continuous, 10.0f, 2000.0f, 1.0f, 100.0f, &ChainSettings::releaseMs },
    { ParameterIDs::knee, "Knee", ParameterKind::continuous, 0.0f, 40.0f, 1.0f, 0.0f, &ChainSettings::kneeDb },
    { ParameterIDs::dryWet, "Dry/Wet", ParameterKind::wholeNumber, 0.0f, 4.0f, 1.0f, 3.0f, &ChainSettings::dryWetStep },
    { ParameterIDs::lumizer, "Lumizer", ParameterKind::continuous, 0.0f, 4.0f, 0.0f, 3.0f, &ChainSettings::lumizer },
    { ParameterIDs::ratio, "Ratio", ParameterKind::continuous, 1.0f, 20.0f, 0.1f, 2.0f, &ChainSettings::ratio },
    { ParameterIDs::output, "Output gain", ParameterKind::continuous, -18.0f, 18.0f, 0.1f, 0.0f, &ChainSettings::outputDb },
    { ParameterIDs::makeup, "Makeup Gain", ParameterKind::continuous, 0.0f, 24.0f, 0.1f, 0.0f, &ChainSettings::makeupDb },
    { ParameterIDs::boost1, "+1 dB", ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, &ChainSettings::boost1 },
    { ParameterIDs::boost2, "+2 dB", ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, &ChainSettings::boost2 },
    { ParameterIDs::boost3, "+3 dB", ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, &ChainSettings::boost3 },
    { ParameterIDs::preset, "Preset", ParameterKind::wholeNumber, 0.0f, 9.0f, 1.0f, 0.0f, nullptr },
} };

// The plain value a parameter holds once it is given `plainValue` through its
// normalised value, as JUCE's parameter classes take it: snapped to its
// interval and clamped to its range, a whole number rounded, a switch on from
// one half. The LV2 plug-in takes its control ports' values with this, so that
// its chain reads what the parameter objects would hold, the same float to the
// bit, without going through them.
inline float heldValue (const ParameterInfo& info, float plainValue) noexcept
{
    const auto lo = info.min, hi = info.max;
    const auto clampTo0To1 = [] (float p) { return 0.0f > p ? 0.0f : (1.0f < p ? 1.0f : p); };
    const auto limit = [lo, hi] (float v) { return lo > v ? lo : (hi < v ? hi : v); };

    if (info.kind == ParameterKind::wholeNumber)
    {
        const auto snap = [&] (float v) { return (float) (int) std::nearbyint (limit (v)); };
        const auto normalised = clampTo0To1 (clampTo0To1 ((snap (plainValue) - lo) / (hi - lo)));
        return snap (limit (clampTo0To1 (normalised) * (hi - lo) + lo));
    }

    const auto snap = [&] (float v)
    {
        if (info.interval > 0.0f)
            v = lo + info.interval * std::floor ((v - lo) / info.interval + 0.5f);
        return (v <= lo || hi <= lo) ? lo : (v >= hi ? hi : v);
    };
    const auto normalised = clampTo0To1 ((snap (plainValue) - lo) / (hi - lo));

    if (info.kind == ParameterKind::toggle)
        return normalised >= 0.5f ? 1.0f : 0.0f;

    return snap (lo + (hi - lo) * clampTo0To1 (normalised));
}
