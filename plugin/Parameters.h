#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <utility>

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

// The parameters of the table, as JUCE's parameter objects.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The parameters the chain reads, bound once to the processor's parameter
// objects: reading one is an atomic load from the object hosts and the editor
// set, with no listener in between. The reads are laid out from the table at
// compile time, a load and a store each.
//
// The audio thread must read the parameter objects, never the value tree or
// the raw values of an AudioProcessorValueTreeState: under LV2 a host's port
// value reaches the parameter object in run(), while the parameter's
// listeners (the tree, its raw values, the editor) hear of it only at the UI's
// next timer tick or just before a state is saved or restored.
class ChainParameters
{
public:
    explicit ChainParameters (juce::AudioProcessorValueTreeState& state)
    {
        for (size_t i = 0; i < parameterTable.size(); ++i)
            parameters[i] = state.getParameter (parameterTable[i].id);
    }

    ChainSettings read() const noexcept
    {
        ChainSettings settings {};
        readInto (settings, std::make_index_sequence<parameterTable.size()>());

        // A host may hand a continuous parameter a normalised value that is not a number (JUCE's
        // VST3 and Audio Unit wrappers pass it on); the chain then reads that parameter's
        // default, as a saved state holding such a value restores it. Finite values lie within
        // their ranges, so their sum is finite: one test covers them all.
        if (! std::isfinite (sumOfContinuousValues (settings, std::make_index_sequence<parameterTable.size()>()))) [[unlikely]]
            replaceNonNumbersWithDefaults (settings, std::make_index_sequence<parameterTable.size()>());

        return settings;
    }

private:
    template <size_t... Index>
    void readInto (ChainSettings& settings, std::index_sequence<Index...>) const noexcept
    {
        (readInto<Index> (settings), ...);
    }

    template <size_t Index>
    void readInto (ChainSettings& settings) const noexcept
    {
        constexpr auto& info = parameterTable[Index];

        if constexpr (info.chainField != nullptr)
        {
            const auto& parameter = *parameters[Index];

            // The parameter classes keep their plain value in an atomic of their own; get()
            // loads it (a whole number and a switch as the parameter reports them).
            if constexpr (info.kind == ParameterKind::continuous)
                settings.*info.chainField = static_cast<const juce::AudioParameterFloat&> (parameter).get();
            else if constexpr (info.kind == ParameterKind::wholeNumber)
                settings.*info.chainField = (float) static_cast<const juce::AudioParameterInt&> (parameter).get();
            else
                settings.*info.chainField = static_cast<const juce::AudioParameterBool&> (parameter).get() ? 1.0f : 0.0f;
        }
    }

    // Only continuous parameters can hold a value that is not a number: whole numbers and
    // switches are rounded or compared on their way in.
    static constexpr bool isContinuousChainValue (size_t index)
    {
        return parameterTable[index].chainField != nullptr && parameterTable[index].kind == ParameterKind::continuous;
    }

    template <size_t... Index>
    static float sumOfContinuousValues (const ChainSettings& settings, std::index_sequence<Index...>) noexcept
    {
        return (0.0f + ... + (isContinuousChainValue (Index) ? settings.*parameterTable[Index].chainField : 0.0f));
    }

    template <size_t... Index>
    static void replaceNonNumbersWithDefaults (ChainSettings& settings, std::index_sequence<Index...>) noexcept
    {
        ((isContinuousChainValue (Index) && ! std::isfinite (settings.*parameterTable[Index].chainField)
              ? (void) (settings.*parameterTable[Index].chainField = parameterTable[Index].defaultValue)
              : (void) 0),
         ...);
    }

    std::array<const juce::RangedAudioParameter*, parameterTable.size()> parameters {};
};
