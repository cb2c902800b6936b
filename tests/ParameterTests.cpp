#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    enum class Kind { floating, integer, toggle } kind;
    float min, max, interval, defaultValue;
};

using Kind = ParameterRow::Kind;

// Index order, names, ranges and defaults as hosts and saved projects see them.
const ParameterRow parameterTable[] = {
    { "threshold", "Threshold", Kind::floating, -60.0f, 0.0f, 0.1f, -18.0f },
    { "attack", "Attack", Kind::floating, 0.1f, 200.0f, 0.1f, 3.0f },
    { "release", "Release", Kind::floating, 10.0f, 2000.0f, 1.0f, 100.0f },
    { "knee", "Knee", Kind::floating, 0.0f, 40.0f, 1.0f, 0.0f },
    { "drywet", "Dry/Wet", Kind::integer, 0.0f, 4.0f, 1.0f, 3.0f },
    { "lumizer", "Lumizer", Kind::floating, 0.0f, 4.0f, 0.0f, 3.0f },
    { "ratio", "Ratio", Kind::floating, 1.0f, 20.0f, 0.1f, 2.0f },
    { "output", "Output gain", Kind::floating, -18.0f, 18.0f, 0.1f, 0.0f },
    { "makeup", "Makeup Gain", Kind::floating, 0.0f, 24.0f, 0.1f, 0.0f },
    { "boost1", "+1 dB", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f },
    { "boost2", "+2 dB", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f },
    { "boost3", "+3 dB", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f },
    { "preset", "Preset", Kind::integer, 0.0f, 9.0f, 1.0f, 0.0f },
};

TEST (Parameters, TableMatchesIndexOrderNamesRangesAndDefaults)
{
    LarkspurAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));

    for (int index = 0; index < params.size(); ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        switch (row.kind)
        {
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
            case Kind::integer:  EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr); break;
            case Kind::toggle:   EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
        }

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min);
        EXPECT_FLOAT_EQ (range.end, row.max);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        if (row.kind == Kind::floating)
        {
            EXPECT_FLOAT_EQ (range.interval, row.interval);
        }

        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
        EXPECT_EQ (processor.parameters.getParameter (row.id), ranged);
    }
}

TEST (Parameters, FloatParametersSnapToTheirIntervalAndLumizerIsContinuous)
{
    LarkspurAudioProcessor processor;
    auto* threshold = processor.parameters.getParameter ("threshold");
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-12.34f));
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("threshold")->load(), -12.3f, 1e-4f);

    auto* lumizer = processor.parameters.getParameter ("lumizer");
    lumizer->setValueNotifyingHost (lumizer->convertTo0to1 (1.2345f));
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("lumizer")->load(), 1.2345f, 1e-5f);
}

TEST (Processor, FixedAnswersToTheHost)
{
    LarkspurAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Vesper Comp");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getNumPrograms(), 1);

    auto* release = processor.parameters.getParameter ("release");
    release->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    for (const int index : { 0, 1, 5, -1 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());

    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}

TEST (Processor, BusesAreOneStereoInputAndOneStereoOutput)
{
    LarkspurAudioProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}
} // namespace
