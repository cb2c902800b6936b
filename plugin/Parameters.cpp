#include "Parameters.h"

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
                layout.add (std::make_unique<juce::AudioParameterInt> (id, info.name, (int) info.min, (int) info.max,
                                                                       (int) info.defaultValue,
                                                                       juce::AudioParameterIntAttributes {}));
                break;
            case ParameterKind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
                break;
        }
    }

    return layout;
}

ChainParameters::ChainParameters (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& info : parameterTable)
    {
        if (info.chainField == nullptr)
            continue;

        auto* parameter = state.getParameter (info.id);
        switch (info.kind)
        {
            case ParameterKind::continuous:
                continuous.emplace_back (static_cast<const juce::AudioParameterFloat*> (parameter), info.chainField);
                break;
            case ParameterKind::wholeNumber:
                wholeNumbers.emplace_back (static_cast<const juce::AudioParameterInt*> (parameter), info.chainField);
                break;
            case ParameterKind::toggle:
                toggles.emplace_back (static_cast<const juce::AudioParameterBool*> (parameter), info.chainField);
                break;
        }
    }
}

// The parameter classes keep their plain value in an atomic of their own;
// get() loads it (a whole number and a switch as the parameter reports them).
ChainSettings ChainParameters::read() const noexcept
{
    ChainSettings settings {};
    for (const auto& [parameter, field] : continuous)
        settings.*field = parameter->get();
    for (const auto& [parameter, field] : wholeNumbers)
        settings.*field = (float) parameter->get();
    for (const auto& [parameter, field] : toggles)
        settings.*field = parameter->get() ? 1.0f : 0.0f;
    return settings;
}
