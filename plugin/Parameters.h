#pragma once

#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <utility>

// A whole number (the Dry/Wet step, the preset) or a switch (a boost). Its
// range, steps, texts and saved form are those of JUCE's AudioParameterInt
// (a switch: AudioParameterBool's "On" and "Off"); unlike them, a normalised
// value that is not a number, which a VST3 or Audio Unit host may hand over,
// sets the parameter to its default, the value its saved state then holds, so
// that what plays, what is saved and what a reload plays agree. It reports
// itself discrete, so that hosts step through it (VST3's stepCount, an Audio
// Unit's indexed unit).
class SteppedParameter final : public juce::RangedAudioParameter
{
public:
    SteppedParameter (const juce::ParameterID& id, const juce::String& parameterName, int lowest, int highest, int initial, bool isSwitch);

    // The value as a whole number (a switch: 1 for on).
    int get() const noexcept { return juce::roundToInt (value.load (std::memory_order_relaxed)); }

    float getValue() const override { return convertTo0to1 (value.load (std::memory_order_relaxed)); }
    void setValue (float normalised) override;
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override;
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return isSwitch; }
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

private:
    const juce::NormalisableRange<float> range;
    const bool isSwitch;
    const float defaultValue;
    std::atomic<float> value;
};

// The parameters of the table, as JUCE's parameter objects.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The parameters the chain reads, bound once to the processor's parameter
// objects: reading one is an atomic load from the object hosts and the editor
// set, with no listener in between. The reads are laid out from the table at
// compile time, a load and a store each. (The LV2 plug-in hands the chain its
// ports' values instead: LarkspurAudioProcessor::processBlockWith.)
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
            else
                settings.*info.chainField = (float) static_cast<const SteppedParameter&> (parameter).get();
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
