/*
 * Checks which bus layouts the processor accepts. Tables of input and output channel sets, built
 * by a small helper, are fed to isBusesLayoutSupported and each answer is compared with the
 * expected one; then every set JUCE knows of three to sixteen channels must be refused, both
 * matched and behind a stereo input. A second test applies mono, asks for 5.1 and checks that the
 * refusal kept one channel in and one out.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// Adds one bus per listed set, in order, so an empty list gives that side no buses at all.
Layout layout (std::initializer_list<juce::AudioChannelSet> inputs, std::initializer_list<juce::AudioChannelSet> outputs)
{
    Layout result;
    result.inputBuses.addArray (inputs);
    result.outputBuses.addArray (outputs);
    return result;
}

// Mono to mono and stereo to stereo, nothing else.
TEST (Layouts, OnlyMonoToMonoAndStereoToStereo)
{
    const LarkspurAudioProcessor processor;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled(), discrete2 = juce::AudioChannelSet::discreteChannels (2);

    struct Case { const char* name; Layout layout; bool supported; };
    const Case cases[] = {
        { "mono / mono", layout ({ mono }, { mono }), true },
        { "stereo / stereo", layout ({ stereo }, { stereo }), true },
        { "mono / stereo", layout ({ mono }, { stereo }), false },
        { "stereo / mono", layout ({ stereo }, { mono }), false },
        { "no input bus", layout ({}, { stereo }), false },
        { "disabled input", layout ({ disabled }, { stereo }), false },
        { "disabled output", layout ({ stereo }, { disabled }), false },
        { "both disabled", layout ({ disabled }, { disabled }), false },
        { "no buses", layout ({}, {}), false },
        { "two discrete channels", layout ({ discrete2 }, { discrete2 }), false },
    };
    // The case name is streamed into each failure so a wrong answer names its layout.
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.supported) << c.name;

    // Every set JUCE knows of three to sixteen channels, matched or not.
    for (int channels = 3; channels <= 16; ++channels)
        for (const auto& set : juce::AudioChannelSet::channelSetsWithNumberOfChannels (channels))
        {
            EXPECT_FALSE (processor.isBusesLayoutSupported (layout ({ set }, { set }))) << set.getDescription();
            // A stereo input does not make a wider output acceptable.
            EXPECT_FALSE (processor.isBusesLayoutSupported (layout ({ stereo }, { set }))) << set.getDescription();
        }
}

TEST (Layouts, ARefusedLayoutLeavesThePreviousOneInPlace)
{
    LarkspurAudioProcessor processor;
    // Mono differs from the default stereo, so the counts below show that the layout set here, not
    // the default, survives the refusal; ASSERT stops the test if mono itself is refused.
    ASSERT_TRUE (processor.setBusesLayout (layout ({ juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() })));
    EXPECT_FALSE (processor.setBusesLayout (layout ({ juce::AudioChannelSet::create5point1() }, { juce::AudioChannelSet::create5point1() })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}
} // namespace
