#include "Parameters.h"

namespace
{
// AudioParameterInt's range: clamped, and snapped to whole numbers (halves to
// even); a switch's is AudioParameterBool's, on from one half.
juce::NormalisableRange<float> steppedRange (int lowest, int highest, bool isSwitch)
{
    if (isSwitch)
        return { 0.0f, 1.0f, 1.0f };

    return { (float) lowest, (float) highest,
             [] (float start, float end, float v) { return juce::jlimit (start, end, v * (end - start) + start); },
             [] (float start, float end, float v) { return juce::jlimit (0.0f, 1.0f, (v - start) / (end - start)); },
             [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); } };
}
} // namespace

SteppedParameter::SteppedParameter (const juce::ParameterID& id, const juce::String& parameterName, int lowest, int highest, int initial,
                                    bool isSwitchIn)
    : juce::RangedAudioParameter (id, parameterName),
      range (steppedRange (lowest, highest, isSwitchIn)),
      isSwitch (isSwitchIn),
      defaultValue (convertTo0to1 ((float) initial)),
      value ((float) initial)
{
}

void SteppedParameter::setValue (float normalised)
{
    value.store (convertFrom0to1 (std::isfinite (normalised) ? normalised : defaultValue), std::memory_order_relaxed);
}

int SteppedParameter::getNumSteps() const
{
    return (int) range.getRange().getLength() + 1;
}

juce::String SteppedParameter::getText (float normalised, int) const
{
    const auto number = juce::roundToInt (convertFrom0to1 (normalised));
    if (isSwitch)
        return number != 0 ? TRANS ("On") : TRANS ("Off");
    return juce::String (number);
}

float SteppedParameter::getValueForText (const juce::String& text) const
{
    if (isSwitch)
    {
        const auto word = text.trim().toLowerCase();
        for (const auto* on : { "on", "yes", "true" })
            if (word == TRANS (on).toLowerCase())
                return 1.0f;
        for (const auto* off : { "off", "no", "false" })
            if (word == TRANS (off).toLowerCase())
                return 0.0f;
        return text.getIntValue() != 0 ? 1.0f : 0.0f;
    }
    return convertTo0to1 ((float) text.getIntValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : parameterTable)
    {
        const juce::ParameterID id { info.id, 1 };

        switch (info.kind)
        {
            case ParameterKind::continuous:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, info.name, juce::NormalisableRange<float> { info.min, info.max, info.interval, 1.0f },
                    info.defaultValue, juce::AudioParameterFloatAttributes {}));
                break;
            case ParameterKind::wholeNumber:
            case ParameterKind::toggle:
                layout.add (std::make_unique<SteppedParameter> (id, info.name, (int) info.min, (int) info.max, (int) info.defaultValue,
                                                                info.kind == ParameterKind::toggle));
                break;
        }
    }

    return layout;
}
