/*
 * Compares the processor's parameters with documentedParameters row by row: ID, name, class,
 * kind-specific properties, range and default, and that the value tree hands back the same object.
 * Further tests check that float parameters snap to their interval, the processor's fixed answers
 * to the host and its single stereo bus pair. The last test sets each parameter over a wide spread
 * of values and requires heldValue to give, bit for bit, what the chain reads from the parameter
 * object.
 */
#include "DocumentedParameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace
{
using Kind = DocumentedParameter::Kind;

TEST (Parameters, TableMatchesIndexOrderNamesRangesAndDefaults)
{
    LarkspurAudioProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT, so indexing the table by parameter index below stays in bounds.
    ASSERT_EQ (params.size(), (int) std::size (documentedParameters));

    for (int index = 0; index < params.size(); ++index)
    {
        const auto& row = documentedParameters[index];
        SCOPED_TRACE (row.id);

        // ASSERT_NE, because every later check dereferences this pointer.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // A length limit of 100 compares the full name rather than a shortened one.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());

        switch (row.kind)
        {
            case Kind::continuous:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                EXPECT_FALSE (ranged->isDiscrete());
                break;
            case Kind::wholeNumber:
                // Discrete, so that hosts step through the whole numbers (VST3's stepCount).
                EXPECT_NE (dynamic_cast<SteppedParameter*> (ranged), nullptr);
                EXPECT_TRUE (ranged->isDiscrete());
                EXPECT_FALSE (ranged->isBoolean());
                // Each whole number in the range is a step, so a range of 1 to 4 gives 4 steps.
                EXPECT_EQ (ranged->getNumSteps(), (int) (row.max - row.min) + 1);
                break;
            case Kind::toggle:
                EXPECT_NE (dynamic_cast<SteppedParameter*> (ranged), nullptr);
                EXPECT_TRUE (ranged->isBoolean());
                EXPECT_EQ (ranged->getNumSteps(), 2);
                // Normalised 1 is the on end of a toggle's range.
                EXPECT_EQ (ranged->getText (1.0f, 10), "On");
                EXPECT_EQ (ranged->getText (0.0f, 10), "Off");
                break;
        }

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min);
        EXPECT_FLOAT_EQ (range.end, row.max);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // Only continuous rows carry an interval to compare; stepped kinds are covered by the step
        // checks above.
        if (row.kind == Kind::continuous)
        {
            EXPECT_FLOAT_EQ (range.interval, row.interval);
        }

        // The default is held normalised, so it is converted back to the plain value the table
        // lists.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        // An exact comparison, so each default must survive the round trip unchanged.
        EXPECT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
        EXPECT_EQ (processor.parameters.getParameter (row.id), ranged);
    }
}

TEST (Parameters, FloatParametersSnapToTheirIntervalAndLumizerIsContinuous)
{
    LarkspurAudioProcessor processor;
    auto* threshold = processor.parameters.getParameter ("threshold");
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-12.34f));
    // Set to -12.34, threshold is expected to land on -12.3, a tenth step.
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("threshold")->load(), -12.3f, 1e-4f);

    auto* lumizer = processor.parameters.getParameter ("lumizer");
    lumizer->setValueNotifyingHost (lumizer->convertTo0to1 (1.2345f));
    // Lumizer keeps 1.2345 to within 1e-5, so it has no coarse interval.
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
    // Even with release at its maximum the reported tail stays zero.
    release->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    // Any index, including one past the end and a negative one, gives an empty name.
    for (const int index : { 0, 1, 5, -1 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty());

    // Choosing program 5 and renaming program 0 have no effect: there is one unnamed program.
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
    // The bus layout is fixed, so buses can be neither added nor removed.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}
} // namespace

// The LV2 plug-in takes its ports' values with heldValue: each gives the chain
// exactly what the parameter object holds once set to the same value, between
// steps, at and beyond either end of the range, and for every kind.
TEST (Parameters, HeldValueIsWhatTheParameterObjectHolds)
{
    LarkspurAudioProcessor processor;
    // Offsets of 0.049, 0.05 and 0.051, and 0.4999 and 0.5, sit at and beside the half-way points
    // of tenth and whole-number steps, so rounding in both directions is exercised.
    const float offsets[] = { 0.0f, 0.01f, 0.049f, 0.05f, 0.051f, 0.25f, 0.5f, 0.4999f, 0.7f, 1.0f, 1.5f, 3.33f, 123.4f };
    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& info = parameterTable[i];
        auto& parameter = *static_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) i]);
        // Huge values and values one beyond either end check clamping.
        std::vector<float> values { -1.0e30f, 1.0e30f, info.min - 1.0f, info.max + 1.0f };
        for (const auto offset : offsets)
            for (const auto base : { info.min, info.max, info.defaultValue, 0.5f * (info.min + info.max) })
                values.insert (values.end(), { base + offset, base - offset });

        for (const auto value : values)
        {
            // Setting through the normalised value is the path a host takes, including its
            // clamping and snapping.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
            const auto settings = processor.parameterSettings();
            // chainField points at the field of the chain settings that carries this parameter;
            // when it is null the plain value is read from the processor instead.
            const auto held = info.chainField != nullptr ? settings.*info.chainField : processor.parameterPlainValue (i);
            // Bit patterns are compared, so even the sign of a zero must agree.
            EXPECT_EQ (std::bit_cast<uint32_t> (heldValue (info, value)), std::bit_cast<uint32_t> (held)) << info.id << " " << value;
        }
    }
}
