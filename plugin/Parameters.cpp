#include "Parameters.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, float min, float max,
                                     float interval, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                                 juce::NormalisableRange<float> { min, max, interval, 1.0f },
                                                                 defaultValue,
                                                                 juce::AudioParameterFloatAttributes {}));
    };
    const auto addInt = [&layout] (const char* id, const char* name, int min, int max, int defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, min, max,
                                                               defaultValue, juce::AudioParameterIntAttributes {}));
    };
    const auto addSwitch = [&layout] (const char* id, const char* name, bool defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    };

    addFloat (ParameterIDs::threshold, "Threshold", -60.0f, 0.0f, 0.1f, -18.0f);
    addFloat (ParameterIDs::attack, "Attack", 0.1f, 200.0f, 0.1f, 3.0f);
    addFloat (ParameterIDs::release, "Release", 10.0f, 2000.0f, 1.0f, 100.0f);
    addFloat (ParameterIDs::knee, "Knee", 0.0f, 40.0f, 1.0f, 0.0f);
    addInt (ParameterIDs::dryWet, "Dry/Wet", 0, 4, 3);
    addFloat (ParameterIDs::lumizer, "Lumizer", 0.0f, 4.0f, 0.0f, 3.0f);
    addFloat (ParameterIDs::ratio, "Ratio", 1.0f, 20.0f, 0.1f, 2.0f);
    addFloat (ParameterIDs::output, "Output gain", -18.0f, 18.0f, 0.1f, 0.0f);
    addFloat (ParameterIDs::makeup, "Makeup Gain", 0.0f, 24.0f, 0.1f, 0.0f);
    addSwitch (ParameterIDs::boost1, "+1 dB", true);
    addSwitch (ParameterIDs::boost2, "+2 dB", false);
    addSwitch (ParameterIDs::boost3, "+3 dB", false);
    addInt (ParameterIDs::preset, "Preset", 0, 9, 0);

    return layout;
}
