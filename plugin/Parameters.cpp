#include "Parameters.h"

namespace
{
// A whole number that tells hosts it is one: JUCE's VST3 wrapper gives a
// parameter steps (stepCount) only when it reports itself discrete, and the
// Audio Unit wrapper an indexed unit. Its values, normalised values and saved
// form are juce::AudioParameterInt's.
class WholeNumberParameter final : public juce::AudioParameterInt
{
public:
    WholeNumberParameter (const juce::ParameterID& id, const juce::String& parameterName, int lowest, int highest, int initial)
        : juce::AudioParameterInt (id, parameterName, lowest, highest, initial, juce::AudioParameterIntAttributes {})
    {
    }

    bool isDiscrete() const override { return true; }
};
} // namespace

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
                layout.add (std::make_unique<WholeNumberParameter> (id, info.name, (int) info.min, (int) info.max,
                                                                    (int) info.defaultValue));
                break;
            case ParameterKind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
                break;
        }
    }

    return layout;
}
