// The plug-in as a DAW sees it: each built bundle loaded through JUCE's own
// hosting code, checked against what the plug-in promises, and its audio
// compared with vesper-render's for the same settings.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "DocumentedParameters.h"
#include "TestSignal.h"
#include "WavFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    juce::String identifier; // what findAllTypesForFile takes
    bool hasMonoLayout;      // an LV2 bundle's ports are fixed: stereo, the default
};

// The bundles under test: the build's, or those a package installed, named
// by VESPER_VST3_BUNDLE and VESPER_LV2_FOLDER in the environment.
juce::File bundle (const char* variable, const char* built)
{
    const auto* fromEnvironment = std::getenv (variable);
    return juce::File (fromEnvironment != nullptr ? fromEnvironment : built);
}

std::vector<Format> formats()
{
    return {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
          bundle ("VESPER_VST3_BUNDLE", VESPER_VST3_BUNDLE).getFullPathName(), true },
#if JUCE_PLUGINHOST_LV2
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, "urn:larkspur:vesper-comp", false },
#endif
    };
}

void PrintTo (const Format& format, std::ostream* out) { *out << format.name; }

// Runs a few blocks of silence: some formats hand parameter changes and
// restored values across only while audio runs.
void runBriefly (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        silence.clear();
        plugin.processBlock (silence, midi);
    }
}

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format, double sampleRate, int blockSize)
{
    auto pluginFormat = format.create();
#if JUCE_PLUGINHOST_LV2
    if (juce::String (format.name) == "LV2")
        pluginFormat->searchPathsForPlugins (juce::FileSearchPath (bundle ("VESPER_LV2_FOLDER", VESPER_LV2_FOLDER).getFullPathName()), true, false);
#endif

    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile (found, format.identifier);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The plug-in's own parameters, by name, as the host lists them; hosts may
// add one of their own (VST3's bypass).
std::map<juce::String, juce::AudioProcessorParameter*> parametersByName (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, juce::AudioProcessorParameter*> result;
    for (auto* parameter : plugin.getParameters())
        result[parameter->getName (100)] = parameter;
    return result;
}

float normalised (const DocumentedParameter& p, float plain) { return (plain - p.min) / (p.max - p.min); }

class Host : public ::testing::TestWithParam<Format>
{
};

TEST_P (Host, SeesTheNameParametersLatencyTailAndLayouts)
{
    auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr) << "the " << GetParam().name << " bundle did not load";

    EXPECT_EQ (plugin->getName(), "Vesper Comp");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin->acceptsMidi());

    const auto parameters = parametersByName (*plugin);
    for (const auto& expected : documentedParameters)
    {
        SCOPED_TRACE (expected.name);
        const auto found = parameters.find (expected.name);
        ASSERT_NE (found, parameters.end());
        EXPECT_NEAR (found->second->getDefaultValue(), normalised (expected, expected.defaultValue), 1e-5f);
        EXPECT_NEAR (found->second->getValue(), normalised (expected, expected.defaultValue), 1e-5f);

        // Whole numbers step in hosts (VST3's stepCount); JUCE's LV2 host reads no steps from ports.
        if (expected.kind == DocumentedParameter::Kind::wholeNumber && juce::String (GetParam().name) == "VST3")
        {
            EXPECT_TRUE (found->second->isDiscrete());
            EXPECT_EQ (found->second->getNumSteps(), (int) (expected.max - expected.min) + 1);
        }
    }
    EXPECT_LE (plugin->getParameters().size(), 14); // at most a host's own bypass besides ours

    using Set = juce::AudioChannelSet;
    const auto supports = [&plugin] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return plugin->checkBusesLayoutSupported (layout);
    };
    EXPECT_TRUE (supports (Set::stereo(), Set::stereo()));
    EXPECT_EQ (supports (Set::mono(), Set::mono()), GetParam().hasMonoLayout);
    EXPECT_FALSE (supports (Set::mono(), Set::stereo()));
    EXPECT_FALSE (supports (Set::create5point1(), Set::create5point1()));
}

void writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}


// The host's output equals vesper-render's for the same input, settings,
// sample rate and block size. Both run the same single-precision code on the
// same blocks, so they agree to the last bit; the tolerance of 1e-6 (-120 dB)
// only allows for a host that rounds parameter values through text or double.
TEST_P (Host, ProcessesAudioAsTheRendererDoes)
{
    const std::pair<const char*, float> settings[] = { { "Threshold", -30.0f }, { "Ratio", 4.0f }, { "Lumizer", 1.5f },
                                                        { "Dry/Wet", 2.0f }, { "Makeup Gain", 3.0f } };
    const std::map<juce::String, const char*> ids = { { "Threshold", "threshold" }, { "Ratio", "ratio" }, { "Lumizer", "lumizer" },
                                                      { "Dry/Wet", "drywet" }, { "Makeup Gain", "makeup" } };

    const juce::TemporaryFile inputFile (".wav"), outputFile (".wav");
    for (const auto sampleRate : { 44100.0, 96000.0 })
        for (const auto blockSize : { 64, 512, 1000 })
            for (const auto channels : { 1, 2 })
            {
                if (channels == 1 && ! GetParam().hasMonoLayout)
                    continue;

                SCOPED_TRACE (::testing::Message() << sampleRate << " Hz, blocks of " << blockSize << ", " << channels << " channel(s)");
                const auto input = testSignal (sampleRate, channels);
                writeWav (input, sampleRate, inputFile.getFile());

                juce::StringArray command { VESPER_RENDER_PATH, inputFile.getFile().getFullPathName(),
                                            outputFile.getFile().getFullPathName(), "--block", juce::String (blockSize), "--quiet" };
                for (const auto& [name, value] : settings)
                    command.addArray ({ "--set", juce::String (ids.at (name)) + "=" + juce::String (value) });
                juce::ChildProcess render;
                ASSERT_TRUE (render.start (command));
                const auto renderOutput = render.readAllProcessOutput();
                ASSERT_EQ (render.getExitCode(), 0u) << renderOutput;
                const auto expected = readWav (outputFile.getFile());

                auto plugin = load (GetParam(), sampleRate, blockSize);
                ASSERT_NE (plugin, nullptr);
                const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                ASSERT_TRUE (plugin->setBusesLayout ({ { set }, { set } }));

                // Set once prepared: JUCE's LV2 host re-creates the instance in
                // prepareToPlay and keeps only the values its ports held.
                plugin->prepareToPlay (sampleRate, blockSize);
                auto parameters = parametersByName (*plugin);
                for (const auto& [name, value] : settings)
                    for (const auto& p : documentedParameters)
                        if (juce::String (p.name) == name)
                            parameters.at (name)->setValueNotifyingHost (normalised (p, value));

                auto audio = input;
                juce::MidiBuffer midi;
                for (int start = 0; start < audio.getNumSamples(); start += blockSize)
                {
                    juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start,
                                                    std::min (blockSize, audio.getNumSamples() - start));
                    plugin->processBlock (block, midi);
                }
                plugin->releaseResources();

                ASSERT_EQ (expected.getNumChannels(), channels);
                float largest = 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < audio.getNumSamples(); ++i)
                        largest = std::max (largest, std::abs (audio.getSample (ch, i) - expected.getSample (ch, i)));
                EXPECT_LE (largest, 1.0e-6f);
                EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
            }
}

TEST_P (Host, SavesAndRestoresStateThroughTheHost)
{
    auto first = load (GetParam(), 48000.0, 512);
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    auto parameters = parametersByName (*first);
    parameters.at ("Threshold")->setValueNotifyingHost (0.25f);
    parameters.at ("+3 dB")->setValueNotifyingHost (1.0f);
    parameters.at ("Preset")->setValueNotifyingHost (4.0f / 9.0f);
    runBriefly (*first);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load (GetParam(), 48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runBriefly (*second);
    auto restored = parametersByName (*second);
    for (const auto& expected : documentedParameters)
        EXPECT_NEAR (restored.at (expected.name)->getValue(), parameters.at (expected.name)->getValue(), 1e-5f) << expected.name;
    EXPECT_NEAR (restored.at ("Threshold")->getValue(), 0.25f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P (Formats, Host, ::testing::ValuesIn (formats()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
