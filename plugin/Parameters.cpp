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
