#pragma once

// The thirteen parameters as hosts, saved projects and users know them: index
// order, IDs, names, kinds, ranges, intervals and defaults. The tests' own
// copy, apart from the plug-in's table, so that they check it.

#include <map>
#include <string>

struct DocumentedParameter
{
    const char* id;
    const char* name;
    enum class Kind { continuous, wholeNumber, toggle } kind;
    float min, max, interval, defaultValue;
};

inline constexpr DocumentedParameter documentedParameters[] = {
    { "threshold", "Threshold", DocumentedParameter::Kind::continuous, -60.0f, 0.0f, 0.1f, -18.0f },
    { "attack", "Attack", DocumentedParameter::Kind::continuous, 0.1f, 200.0f, 0.1f, 3.0f },
    { "release", "Release", DocumentedParameter::Kind::continuous, 10.0f, 2000.0f, 1.0f, 100.0f },
    { "knee", "Knee", DocumentedParameter::Kind::continuous, 0.0f, 40.0f, 1.0f, 0.0f },
    { "drywet", "Dry/Wet", DocumentedParameter::Kind::wholeNumber, 0.0f, 4.0f, 1.0f, 3.0f },
    { "lumizer", "Lumizer", DocumentedParameter::Kind::continuous, 0.0f, 4.0f, 0.0f, 3.0f },
    { "ratio", "Ratio", DocumentedParameter::Kind::continuous, 1.0f, 20.0f, 0.1f, 2.0f },
    { "output", "Output gain", DocumentedParameter::Kind::continuous, -18.0f, 18.0f, 0.1f, 0.0f },
    { "makeup", "Makeup Gain", DocumentedParameter::Kind::continuous, 0.0f, 24.0f, 0.1f, 0.0f },
    { "boost1", "+1 dB", DocumentedParameter::Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f },
    { "boost2", "+2 dB", DocumentedParameter::Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f },
    { "boost3", "+3 dB", DocumentedParameter::Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f },
    { "preset", "Preset", DocumentedParameter::Kind::wholeNumber, 0.0f, 9.0f, 1.0f, 0.0f },
};

// Every parameter's default by ID.
inline std::map<std::string, float> documentedDefaults()
{
    std::map<std::string, float> defaults;
    for (const auto& parameter : documentedParameters)
        defaults[parameter.id] = parameter.defaultValue;
    return defaults;
}
