// The built bundles driven through their own interfaces, the way real DAWs
// drive them: the VST3 through the VST3 SDK's interfaces with the exact call
// sequence of Ardour 7, the LV2 through lilv as LV2 hosts load it. The
// expected audio comes from the processor itself, run as vesper-render runs it.

#include "DocumentedParameters.h"
#include "HostWindow.h"
#include "Lv2UiLibrary.h"
#include "Renderer.h"
#include "TestHelpers.h"
#include "TestSignal.h"
#include "Vst3Module.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // (the header's iteration macros)
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1024;

juce::AudioBuffer<float> rendered (const juce::AudioBuffer<float>& input, const std::map<std::string, float>& settings = {})
{
    LarkspurAudioProcessor processor;
    for (const auto& [id, value] : settings)
        setPlainValue (processor, id, value);
    auto audio = input;
    renderInPlace (processor, audio, sampleRate, blockSize);
    return audio;
}

float largestDifference (const float* a, const float* b, int numSamples)
{
    float largest = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}

//==============================================================================
// VST3, called as Ardour 7.3 calls it.
using namespace Steinberg;

// Ardour 7.3 on a track whose plug-in output pins are partly connected: the
// stereo arrangement at initialisation, then, at the first cycle, the
// arrangement of the connected pins (mono for a mono track with strict I/O),
// set between setActive(false) and setActive(true) with its result ignored;
// every process() call passes each bus with the width getBusInfo reported.
// How the host restarts the processor after a second of loud audio: not at
// all, by deactivating it (which prepares it again), or by stopping and
// starting its processing alone (which reaches its reset() and nothing else).
enum class Restart
{
    none,
    activation,
    processing
};

struct TrackCase
{
    const char* name;
    int trackChannels; // 1: a mono track, strict I/O
    Restart restartAfterLoudAudio = Restart::none;
};

// How GoogleTest and CTest name a case, instead of its bytes.
void PrintTo (const TrackCase& track, std::ostream* out) { *out << track.name; }

class Vst3InArdour : public ::testing::TestWithParam<TrackCase>
{
};

TEST_P (Vst3InArdour, ProcessesTheTrackAsTheRendererDoes)
{
    const auto mono = GetParam().trackChannels == 1;
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr) << "the VST3 bundle did not load";
    auto* component = module.createComponent();
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    void* processorInterface = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor_iid, &processorInterface), kResultOk);
    auto* processor = static_cast<Vst::IAudioProcessor*> (processorInterface);

    Vst::BusInfo inputInfo {}, outputInfo {};
    ASSERT_EQ (component->getBusInfo (Vst::kAudio, Vst::kInput, 0, inputInfo), kResultOk);
    ASSERT_EQ (component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, outputInfo), kResultOk);
    ASSERT_EQ (inputInfo.channelCount, 2);
    ASSERT_EQ (outputInfo.channelCount, 2);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    const auto arrange = [&] (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out)
    {
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        processor->setBusArrangements (&in, 1, &out, 1);
    };
    arrange (Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo);
    component->setActive (true);
    processor->setProcessing (true);
    if (mono)
    {
        processor->setProcessing (false);
        component->setActive (false);
        arrange (Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono);
        component->setActive (true);
        processor->setProcessing (true);
    }

    // One block of process(), each bus with the width getBusInfo reported.
    const auto processBlock = [&] (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int start)
    {
        const auto length = std::min (blockSize, input.getNumSamples() - start);
        float* ins[] = { input.getWritePointer (0, start), input.getWritePointer (1, start) };
        float* outs[] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outs;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        return processor->process (data);
    };
    const auto play = [&] (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
            ASSERT_EQ (processBlock (input, output, start), kResultOk);
    };

    // A mono track feeds its one channel to pin 0; pin 1 of the input reads
    // the session's silence and pin 1 of the output goes to scratch.
    auto input = testSignal (sampleRate, 2);
    if (mono)
        input.clear (1, 0, input.getNumSamples());
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    output.clear();

    // A host restarts the processor (a transport jump, an engine restart):
    // what it played before leaves no trace.
    if (const auto restart = GetParam().restartAfterLoudAudio; restart != Restart::none)
    {
        auto loud = testSignal (sampleRate, 2);
        loud.applyGain (2.0f);
        auto loudOutput = output;
        play (loud, loudOutput);
        processor->setProcessing (false);
        if (restart == Restart::activation)
        {
            component->setActive (false);
            component->setActive (true);
        }
        processor->setProcessing (true);
    }
    play (input, output);


    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();

    // Mono: the mono chain on the track's channel, silence on the scratch pin.
    juce::AudioBuffer<float> trackInput (GetParam().trackChannels, input.getNumSamples());
    for (int ch = 0; ch < trackInput.getNumChannels(); ++ch)
        trackInput.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    const auto expected = rendered (trackInput);
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
    {
        SCOPED_TRACE (ch);
        EXPECT_EQ (largestDifference (output.getReadPointer (ch), expected.getReadPointer (ch), output.getNumSamples()), 0.0f);
        EXPECT_GT (output.getMagnitude (ch, 0, output.getNumSamples()), 0.1f);
    }
    if (mono)
    {
        EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Tracks, Vst3InArdour,
                          ::testing::Values (TrackCase { "MonoStrictIO", 1 }, TrackCase { "Stereo", 2 },
                                             TrackCase { "StereoRestartedAfterLoudAudio", 2, Restart::activation },
                                             TrackCase { "StereoProcessingStoppedAfterLoudAudio", 2, Restart::processing }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// LV2, loaded through lilv.
// The LV2 port property that marks a parameter's kind ("" for continuous).
std::string portKind (const DocumentedParameter& parameter)
{
    switch (parameter.kind)
    {
        case DocumentedParameter::Kind::toggle: return "toggled";
        case DocumentedParameter::Kind::wholeNumber: return "integer";
        case DocumentedParameter::Kind::continuous: break;
    }
    return "";
}

class Lv2World : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The built bundle and LV2's own core bundle (its plug-in classes),
        // not whatever else is installed: an installed copy of the plug-in
        // would hide the one under test.
        world = lilv_world_new();
        // (VESPER_TEST_LV2_BUNDLE names another bundle to test: an installed or an older one)
        const auto* other = std::getenv ("VESPER_TEST_LV2_BUNDLE");
        for (const auto& bundle : { juce::File (other != nullptr ? other : VESPER_LV2_BUNDLE), juce::File (VESPER_LV2_CORE_BUNDLE) })
        {
            auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
            lilv_world_load_bundle (world, bundleUri);
            lilv_node_free (bundleUri);
        }
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        auto* uri = lilv_new_uri (world, "urn:larkspur:vesper-comp");
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        ASSERT_NE (plugin, nullptr);
    }

    void TearDown() override { lilv_world_free (world); }

    LilvNode* node (const char* uri) { return lilv_new_uri (world, uri); }

    const LilvPort* port (const char* symbol)
    {
        auto* name = lilv_new_string (world, symbol);
        const auto* result = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        return result;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

// Hosts build their controls from the ports: each parameter is an input
// control port with its range and default, a switch or a whole number where
// the parameter is one, and hosts show exactly those defaults on insertion.
TEST_F (Lv2World, EveryParameterIsAControlPortWithItsRangeDefaultAndKind)
{
    auto* controlPort = node (LV2_CORE__ControlPort);
    auto* inputPort = node (LV2_CORE__InputPort);
    for (const auto& expected : documentedParameters)
    {
        SCOPED_TRACE (expected.id);
        const auto* p = port (expected.id);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (lilv_port_is_a (plugin, p, controlPort));
        EXPECT_TRUE (lilv_port_is_a (plugin, p, inputPort));
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, p, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), expected.defaultValue);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), expected.min);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), expected.max);
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        for (const char* kind : { "toggled", "integer", "enumeration" })
        {
            auto* property = node ((std::string (LV2_CORE_PREFIX) + kind).c_str());
            EXPECT_EQ (lilv_port_has_property (plugin, p, property), kind == portKind (expected)) << kind;
            lilv_node_free (property);
        }
    }
    lilv_node_free (controlPort);
    lilv_node_free (inputPort);
}

// The class hosts list as the plug-in's category, and the presets they list.
TEST_F (Lv2World, IsACompressorAndListsNoNamelessPreset)
{
    const auto* pluginClass = lilv_plugin_get_class (plugin);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__CompressorPlugin);

    auto* presetClass = node (LV2_PRESETS__Preset);
    auto* label = node (LILV_NS_RDFS "label");
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);
        auto* labels = lilv_world_find_nodes (world, preset, label, nullptr);
        ASSERT_NE (labels, nullptr) << lilv_node_as_uri (preset);
        EXPECT_STRNE (lilv_node_as_string (lilv_nodes_get_first (labels)), "") << lilv_node_as_uri (preset);
        lilv_nodes_free (labels);
    }
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);
}

// What a host offers the plug-in when it instantiates it. Hosts differ: some
// pass their block lengths as integers of their own width (Audacity: an
// atom:Int of 8 bytes), some have no bounded block length (a variable block
// size), some pass no options at all.
struct HostOffer
{
    const char* name;
    bool options = true;
    const char* integerType = LV2_ATOM__Int;
    uint32_t integerSize = sizeof (int32_t);
    bool boundedBlockLength = true;
    int64_t maxBlockLength = blockSize;
    int runBlockLength = blockSize; // the length of the blocks the host runs
};

void PrintTo (const HostOffer& offer, std::ostream* out) { *out << offer.name; }

// How a host lays out the audio buffers it connects; LV2 allows each of these
// for a plug-in that does not declare lv2:inPlaceBroken.
enum class HostBuffers
{
    inPlace,    // output i on input i's buffer
    separate,   // every port on a buffer of its own
    crossLinked // output 0 on input 1's buffer, output 1 on input 0's
};

// How a host connects and runs the instance, block after block.
struct HostCalls
{
    const char* name = "usual";
    HostBuffers buffers = HostBuffers::inPlace;
    bool atomPorts = true;               // false: the atom ports are never connected
    bool newAddressesEveryBlock = false; // the audio buffers move between blocks
    bool emptyRunsBetweenBlocks = false; // a run of 0 frames after each block
};

void PrintTo (const HostCalls& calls, std::ostream* out) { *out << calls.name; }

// A minimal LV2 host: URID map, the options and features of `offer`, every
// port connected, control ports holding the host's values.
class Lv2Host
{
public:
    Lv2Host (LilvWorld* w, const LilvPlugin* p, const HostOffer& offer = { "full" })
        : world (w), plugin (p), runBlockLength (offer.runBlockLength), maxBlock (offer.maxBlockLength), minBlock (1)
    {
        const auto integerType = map (offer.integerType);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), offer.integerSize, integerType, &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), offer.integerSize, integerType, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        size_t numFeatures = 0;
        features[numFeatures++] = &mapUrid;
        if (offer.options)
            features[numFeatures++] = &optionsFeature;
        if (offer.boundedBlockLength)
            features[numFeatures++] = &bounded;
        features[numFeatures] = nullptr;
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.resize (numPorts, 0.0f);
        std::vector<float> defaults (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < numPorts; ++i)
            controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
    }

    ~Lv2Host()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
    }

    uint32_t indexOf (const char* symbol) const
    {
        auto* name = lilv_new_string (world, symbol);
        const auto index = lilv_port_get_index (plugin, lilv_plugin_get_port_by_symbol (plugin, name));
        lilv_node_free (name);
        return index;
    }

    float& control (const char* symbol) { return controls[indexOf (symbol)]; }

    void setControls (const std::map<std::string, float>& values)
    {
        for (const auto& [symbol, value] : values)
            control (symbol.c_str()) = value;
    }

    std::string symbolAt (uint32_t index) const
    {
        return lilv_node_as_string (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, index)));
    }

    bool isInstantiated() const { return instance != nullptr; }

    // Runs `audio` (one channel per audio port pair) through the plug-in, in
    // blocks of the offer's length, connecting the ports as `calls` says.
    void run (juce::AudioBuffer<float>& audio, const HostCalls& calls = {}, const std::function<void()>& afterEachBlock = {})
    {
        auto* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);
        if (! activated)
            lilv_instance_activate (instance);
        activated = true;

        // The host's own buffers: the inputs' first, then the separate outputs', then one more
        // for any port beyond the audio's channels. A host may move them between blocks.
        const auto numChannels = (size_t) audio.getNumChannels();
        std::vector<std::vector<float>> buffers, previousBuffers;
        const auto outputBuffer = [&] (size_t channel) -> std::vector<float>&
        {
            switch (calls.buffers)
            {
                case HostBuffers::separate: return buffers[numChannels + channel];
                case HostBuffers::crossLinked: return buffers[numChannels - 1 - channel];
                case HostBuffers::inPlace: break;
            }
            return buffers[channel];
        };

        for (int start = 0; start < audio.getNumSamples(); start += runBlockLength)
        {
            const auto length = std::min (runBlockLength, audio.getNumSamples() - start);
            if (buffers.empty() || calls.newAddressesEveryBlock)
            {
                previousBuffers = std::move (buffers); // kept, so that the new ones lie elsewhere
                buffers.assign (2 * numChannels + 1, std::vector<float> ((size_t) runBlockLength));
            }
            for (size_t ch = 0; ch < numChannels; ++ch)
                std::copy_n (audio.getReadPointer ((int) ch, start), length, buffers[ch].begin());

            size_t audioIn = 0, audioOut = 0;
            for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
            {
                const auto* p = lilv_plugin_get_port_by_index (plugin, i);
                const auto isInput = lilv_port_is_a (plugin, p, inputPort);
                if (lilv_port_is_a (plugin, p, audioPort))
                {
                    auto& channel = isInput ? audioIn : audioOut;
                    auto& buffer = channel >= numChannels ? buffers.back() : (isInput ? buffers[channel] : outputBuffer (channel));
                    ++channel;
                    lilv_instance_connect_port (instance, i, buffer.data());
                }
                else if (lilv_port_is_a (plugin, p, atomPort))
                {
                    if (! calls.atomPorts)
                        continue;
                    auto& sequence = atoms[i];
                    sequence.atom.atom.type = map (LV2_ATOM__Sequence);
                    sequence.atom.atom.size = isInput ? sizeof (LV2_Atom_Sequence_Body) : (uint32_t) (sizeof (sequence.space));
                    if (isInput)
                        appendPendingEvents (sequence);
                    lilv_instance_connect_port (instance, i, &sequence);
                }
                else
                {
                    lilv_instance_connect_port (instance, i, &controls[i]);
                }
            }
            lilv_instance_run (instance, (uint32_t) length);
            if (afterEachBlock)
                afterEachBlock();
            if (calls.emptyRunsBetweenBlocks)
                lilv_instance_run (instance, 0);

            for (size_t ch = 0; ch < numChannels; ++ch)
                std::copy_n (outputBuffer (ch).begin(), length, audio.getWritePointer ((int) ch, start));
        }
        lilv_node_free (audioPort);
        lilv_node_free (atomPort);
        lilv_node_free (inputPort);
    }

    // The host stops the instance and starts it again, as at a transport jump.
    void reactivate()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_activate (instance);
    }

    // The host's save: the plug-in's state and every input port's value.
    LilvState* save()
    {
        return lilv_state_new_from_instance (plugin, instance, &mapFeature, nullptr, nullptr, nullptr, nullptr,
                                             &Lv2Host::portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    // The host's restore: the port values, then the plug-in's own state.
    void restore (const LilvState* state)
    {
        lilv_state_restore (state, instance, &Lv2Host::setPortValue, this, 0, features);
    }

    // The plug-in's own state alone, the ports left as they are.
    void restorePluginState (const LilvState* state) { lilv_state_restore (state, instance, nullptr, nullptr, 0, features); }

    // The values of the plug-in's parameters, as it saves them (and as its
    // editor shows them): its state read back into a processor of our own.
    std::map<std::string, float> parameterValues()
    {
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (savePluginState().text);
        LarkspurAudioProcessor processor;
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        std::map<std::string, float> values;
        for (const auto& expected : documentedParameters)
            values[expected.id] = plain (processor, expected.id);
        return values;
    }

    // A state that names one parameter alone restored into the plug-in: that
    // parameter changes inside the plug-in, and nothing else does.
    void restorePluginParameter (const char* id, float value)
    {
        juce::ValueTree tree ("PARAMETERS");
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);

        auto restore = savePluginState(); // the key and type the plug-in keeps its state under
        restore.text = blob.toBase64Encoding().toStdString();
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& r = *static_cast<const SavedState*> (handle);
            if (key != r.key)
                return nullptr;
            *size = r.text.size() + 1;
            *type = r.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return r.text.c_str();
        };
        stateInterface()->restore (handle(), retrieve, &restore, 0, features);
    }

    // The host's value of every parameter's control port.
    std::map<std::string, float> controlValues()
    {
        std::map<std::string, float> values;
        for (const auto& expected : documentedParameters)
            values[expected.id] = control (expected.id);
        return values;
    }

    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }

    // An event the UI sent the plug-in's event input, delivered with the next block.
    void sendEvent (const void* atom, uint32_t size)
    {
        const auto* bytes = static_cast<const uint8_t*> (atom);
        pendingEvents.emplace_back (bytes, bytes + size);
    }

    // Each event the plug-in put on its event output in the last block.
    void forEachOutputEvent (const std::function<void (const LV2_Atom&)>& callback)
    {
        for (auto& [index, sequence] : atoms)
        {
            if (symbolAt (index) != "out")
                continue;
            for (const auto* event = lv2_atom_sequence_begin (&sequence.atom.body);
                 ! lv2_atom_sequence_is_end (&sequence.atom.body, sequence.atom.atom.size, event); event = lv2_atom_sequence_next (event))
                callback (event->body);
        }
    }

    float& controlAt (uint32_t index) { return controls.at (index); }

    LV2_URID map (const char* uri)
    {
        const auto [it, added] = uris.emplace (uri, (LV2_URID) uris.size() + 1);
        return it->second;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*> (h)->map (uri); } };

private:
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& host = *static_cast<Lv2Host*> (self);
        *size = sizeof (float);
        *type = host.map (LV2_ATOM__Float);
        return &host.control (symbol);
    }

    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& host = *static_cast<Lv2Host*> (self);
        if (size == sizeof (float) && type == host.map (LV2_ATOM__Float))
            host.control (symbol) = *static_cast<const float*> (value);
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    // The plug-in's own state as it saves it: the key and the text.
    struct SavedState
    {
        LV2_URID key = 0, type = 0;
        std::string text;
    };

    SavedState savePluginState()
    {
        SavedState saved;
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            auto& state = *static_cast<SavedState*> (handle);
            state.key = key;
            state.type = type;
            state.text.assign (static_cast<const char*> (value), size > 0 ? size - 1 : 0);
            return LV2_STATE_SUCCESS;
        };
        stateInterface()->save (handle(), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return saved;
    }

    struct Sequence
    {
        LV2_Atom_Sequence atom;
        uint8_t space[65536];
    };

    // Events for the plug-in's input, as whole atoms, stamped at the block's start.
    void appendPendingEvents (Sequence& sequence)
    {
        for (const auto& atom : pendingEvents)
        {
            auto* end = reinterpret_cast<uint8_t*> (&sequence.atom.body) + lv2_atom_pad_size (sequence.atom.atom.size);
            auto* event = reinterpret_cast<LV2_Atom_Event*> (end);
            event->time.frames = 0;
            std::memcpy (&event->body, atom.data(), atom.size());
            sequence.atom.atom.size += (uint32_t) lv2_atom_pad_size ((uint32_t) (sizeof (LV2_Atom_Event) - sizeof (LV2_Atom) + atom.size()));
        }
        pendingEvents.clear();
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    std::vector<std::vector<uint8_t>> pendingEvents;
    const int runBlockLength;
    std::map<std::string, LV2_URID> uris;
    int64_t maxBlock, minBlock; // read at the width the offer gives (little-endian)
    LV2_Options_Option options[3];
    LV2_Feature mapUrid { LV2_URID__map, &mapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] = {};
    LilvInstance* instance = nullptr;
    bool activated = false;
    std::vector<float> controls;
    std::map<uint32_t, Sequence> atoms;
};

// The plug-in's LV2 UI as a host embeds it: in the host's window, idled by
// the host, with no access to the instance. Whatever it writes to a port
// becomes the host's value for that port, and is recorded; what it sends the
// plug-in's event input goes with the next block, and the plug-in's events
// and output ports reach it as a host passes them on after a block.
class Lv2Ui
{
public:
    Lv2Ui (const LilvPlugin* plugin, Lv2Host& h, const HostWindow& window) : host (h), library (plugin), descriptor (library.descriptor)
    {
        if (descriptor == nullptr)
            return;

        parent.data = reinterpret_cast<void*> (window.id());
        const LV2_Feature mapUrid { LV2_URID__map, &host.mapFeature };
        const LV2_Feature idle { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] = { &mapUrid, &parent, &idle, &touchFeature, nullptr };
        handle = descriptor->instantiate (descriptor, lilv_node_as_uri (lilv_plugin_get_uri (plugin)), "", &Lv2Ui::write,
                                          this, &widget, features);
        if (handle != nullptr)
            idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~Lv2Ui()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
    }

    bool isOpen() const { return handle != nullptr && idleInterface != nullptr; }

    // The host tells the UI a control port's value, as hosts do for every
    // control port when they open a UI and whenever a value of theirs changes.
    void portEvent (uint32_t index)
    {
        descriptor->port_event (handle, index, sizeof (float), 0, &host.controlAt (index));
    }

    // A block of silence run, then its output passed on to the UI.
    void runBlock()
    {
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        host.run (silence);
        passOnOutput();
    }

    // The plug-in's output after a block: its events, and the gain reduction port.
    void passOnOutput()
    {
        const auto eventTransfer = host.map (LV2_ATOM__eventTransfer);
        host.forEachOutputEvent ([&] (const LV2_Atom& atom)
                                 { descriptor->port_event (handle, host.indexOf ("out"), (uint32_t) sizeof (LV2_Atom) + atom.size, eventTransfer, &atom); });
        portEvent (host.indexOf ("gain_reduction"));
    }

    void hostSets (const char* symbol, float value)
    {
        host.control (symbol) = value;
        portEvent (host.indexOf (symbol));
    }

    void announceControls()
    {
        for (const auto& expected : documentedParameters)
            portEvent (host.indexOf (expected.id));
    }

    // Idles the UI, as hosts do many times a second, until `condition` holds.
    bool idleUntil (const std::function<bool()>& condition)
    {
        return waitUntil ([&]
        {
            idleInterface->idle (handle);
            return condition();
        });
    }

    // Idles the UI for `duration`: long enough for its periodic work to run
    // several times.
    void idleFor (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        idleUntil ([&] { return std::chrono::steady_clock::now() >= end; });
    }

    std::map<std::string, float> writes; // port symbol → the last value written
    int numWrites = 0;
    std::vector<std::pair<std::string, bool>> touches; // port symbol, grabbed

private:
    static void write (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& ui = *static_cast<Lv2Ui*> (self);
        if (protocol == ui.host.map (LV2_ATOM__eventTransfer))
        {
            ASSERT_EQ (ui.host.symbolAt (port), "in") << "an event goes to the plug-in's event input";
            ui.host.sendEvent (buffer, size);
            return;
        }
        ASSERT_EQ (protocol, 0u) << "a control port is written as a plain float";
        ASSERT_EQ (size, sizeof (float));
        const auto value = *static_cast<const float*> (buffer);
        ui.host.controlAt (port) = value;
        ui.writes[ui.host.symbolAt (port)] = value;
        ++ui.numWrites;
    }

    Lv2Host& host;
    const Lv2UiLibrary library;
    const LV2UI_Descriptor* const descriptor;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2_Feature parent { LV2_UI__parent, nullptr };
    LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle self, uint32_t port, bool grabbed)
                        {
                            auto& ui = *static_cast<Lv2Ui*> (self);
                            ui.touches.emplace_back (ui.host.symbolAt (port), grabbed);
                        } };
    LV2_Feature touchFeature { LV2_UI__touch, &touch };
};

// The UI tests: a host's plug-in window on the X display, for the UI to embed into.
class Lv2UiWorld : public Lv2World
{
protected:
    void SetUp() override
    {
        Lv2World::SetUp();
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display for the UI";
        ASSERT_TRUE (window.isOpen()) << "cannot open the X display " << std::getenv ("DISPLAY");
    }

    // Idles the UI until a change made inside the plug-in after `ui.writes`
    // was cleared has been written, proof that the UI's periodic pass has run
    // since: "makeup" moved and moved back by a restored state naming it
    // alone. Returns what else was written, and leaves it in `ui.writes`.
    static std::map<std::string, float> writesBesidesAProbe (Lv2Host& host, Lv2Ui& ui)
    {
        const auto original = host.control ("makeup");
        for (const auto makeup : { original + 1.0f, original })
        {
            host.restorePluginParameter ("makeup", makeup);
            ui.runBlock();
            EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("makeup") > 0 && juce::exactlyEqual (ui.writes.at ("makeup"), makeup); }))
                << "the UI wrote no change made inside the plug-in";
            ui.runBlock(); // the plug-in takes the port's new value, as a running host's next block does
        }
        ui.writes.erase ("makeup");
        return ui.writes;
    }

    // A click of the real pointer where it is. A menu takes a click from the
    // button's state as it polls it, so the button is held down for a moment,
    // as a user's finger holds it.
    void clickWithThePointer (Lv2Ui& ui)
    {
        window.setPointerButton (true);
        ui.idleFor (std::chrono::milliseconds (150));
        window.setPointerButton (false);
    }

    // The preset menu opened by a click on its box.
    void openThePresetMenu (Lv2Ui& ui)
    {
        window.movePointer (400, 18);
        clickWithThePointer (ui);
    }

    // "Preset 3 - Vox-76", the third of the menu's ten rows, picked by a click.
    void clickTheThirdPreset (Lv2Ui& ui)
    {
        ASSERT_TRUE (ui.idleUntil ([&] { return window.movePointerToPopupMenuItem (2, 10); })) << "no preset menu open";
        ui.idleFor (std::chrono::milliseconds (300)); // the menu lights the row under the pointer
        clickWithThePointer (ui);
    }

    HostWindow window { 561, 354 };
};

// A change made inside the plug-in, by a click in its editor or by a state
// restored into it, is written by its UI to the parameter's port, so that the
// host's controls and automation follow; once the host holds the value,
// nothing more is written.
TEST_F (Lv2UiWorld, ChangesMadeInsideThePluginReachTheHostsControls)
{
    Lv2Host host (world, plugin);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    host.run (silence);

    Lv2Ui ui (plugin, host, window);
    ASSERT_TRUE (ui.isOpen());
    const auto settlesWithoutWrites = [&]
    {
        ui.writes.clear();
        auto audio = silence;
        host.run (audio); // the plug-in takes the values the host now holds
        return writesBesidesAProbe (host, ui).empty();
    };
    EXPECT_TRUE (settlesWithoutWrites()) << "opening the editor wrote " << ui.writes.size() << " ports";

    // A click on "+3 dB": the others turn off.
    ASSERT_TRUE (window.clickEmbedded (260, 319));
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("boost3") > 0 && ui.writes.count ("boost1") > 0; }));
    EXPECT_EQ (ui.writes, (std::map<std::string, float> { { "boost1", 0.0f }, { "boost3", 1.0f } }));
    EXPECT_TRUE (settlesWithoutWrites());
    EXPECT_EQ (host.control ("boost3"), 1.0f);

    // A state restored into the plug-in, the ports left alone.
    const std::map<std::string, float> settings { { "threshold", -30.0f }, { "ratio", 6.0f }, { "preset", 4.0f },
                                                 { "boost1", 1.0f }, { "boost3", 0.0f } };
    LilvState* state = nullptr;
    {
        Lv2Host other (world, plugin);
        other.setControls (settings);
        auto audio = silence;
        other.run (audio);
        state = other.save();
    }
    ASSERT_NE (state, nullptr);
    ui.writes.clear();
    host.restorePluginState (state);
    lilv_state_free (state);
    ui.runBlock(); // the plug-in tells the UI of the restored values on its event output
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.size() == settings.size(); }));
    EXPECT_EQ (ui.writes, settings);
    EXPECT_TRUE (settlesWithoutWrites());
}

// A host's values hold, however they fall: between two steps of a parameter
// (which the parameter keeps as the nearer step) or at either end of its
// range, set in blocks or told to the UI. The UI writes none of them back,
// however often its timer runs; a host would record such a write over its
// automation lane. A click in the editor is still written, once.
TEST_F (Lv2UiWorld, HostValuesBetweenStepsAreNotWrittenBack)
{
    Lv2Host host (world, plugin);
    Lv2Ui ui (plugin, host, window);
    ASSERT_TRUE (ui.isOpen());
    ui.announceControls();

    using Values = std::map<std::string, float>;
    const Values betweenSteps { { "threshold", -30.05f }, { "attack", 1.234f }, { "release", 123.4f }, { "knee", 2.5f },
                                { "lumizer", 1.2345f }, { "ratio", 3.33f }, { "output", -7.77f } };
    const Values lowest { { "threshold", -60.0f }, { "attack", 0.1f }, { "release", 10.0f }, { "knee", 0.0f },
                          { "drywet", 0.0f }, { "lumizer", 0.0f }, { "ratio", 1.0f }, { "output", -18.0f } };
    const Values highest { { "threshold", 0.0f }, { "attack", 200.0f }, { "release", 2000.0f }, { "knee", 40.0f },
                           { "drywet", 4.0f }, { "lumizer", 4.0f }, { "ratio", 20.0f }, { "output", 18.0f } };
    const auto nudged = [&] // between steps again, told to the UI by port events
    {
        Values values;
        for (const auto& [symbol, value] : betweenSteps)
            values[symbol] = value + 0.0125f;
        return values;
    }();

    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    for (const auto* values : { &betweenSteps, &lowest, &highest, &nudged })
    {
        ui.writes.clear();
        if (values == &nudged)
        {
            for (const auto& [symbol, value] : *values)
                ui.hostSets (symbol.c_str(), value);
        }
        else
        {
            host.setControls (*values);
        }
        for (int block = 0; block < 10; ++block) // blocks, with the UI's timer running between them
        {
            auto audio = silence;
            host.run (audio);
            ui.idleFor (std::chrono::milliseconds (40));
        }
        EXPECT_TRUE (writesBesidesAProbe (host, ui).empty()) << "the host's values were written back, "
                                                            << ui.writes.begin()->first << " first";
        for (const auto& [symbol, value] : *values)
            EXPECT_EQ (host.control (symbol.c_str()), value) << symbol;
    }

    // A click on "+3 dB": written once, with the switch it turns off.
    ui.writes.clear();
    ui.numWrites = 0;
    ASSERT_TRUE (window.clickEmbedded (260, 319));
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("boost3") > 0 && ui.writes.count ("boost1") > 0; }));
    ui.idleFor (std::chrono::milliseconds (300));
    EXPECT_EQ (ui.writes, (Values { { "boost1", 0.0f }, { "boost3", 1.0f } }));
    EXPECT_EQ (ui.numWrites, 2);
}

// A host may show the editor on an instance that never runs a block (Audacity's
// effect dialog does): the values the host holds reach the plug-in and its
// editor as soon as the host tells the UI of them, and whatever changes inside
// the plug-in (a click, a preset picked, a state restored) is written to the
// host's ports at once, each value once.
TEST_F (Lv2UiWorld, AHostThatNeverRunsTheInstanceAndTheEditorAgree)
{
    Lv2Host host (world, plugin);
    const std::map<std::string, float> hostValues { { "drywet", 4.0f }, { "lumizer", 1.5f }, { "boost1", 0.0f },
                                                   { "boost2", 1.0f }, { "threshold", -25.0f } };
    host.setControls (hostValues);
    Lv2Ui ui (plugin, host, window);
    ASSERT_TRUE (ui.isOpen());
    ui.announceControls();
    ui.writes.clear();
    ui.idleFor (std::chrono::milliseconds (300));
    EXPECT_TRUE (ui.writes.empty()) << "the host's own values were written back";

    // A value the host changes later (a user moving the host's own slider).
    ui.hostSets ("ratio", 8.0f);

    // A click on "+3 dB": the lit switch turns off.
    ASSERT_TRUE (window.clickEmbedded (260, 319));
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.size() == 2; }));
    EXPECT_EQ (ui.writes, (std::map<std::string, float> { { "boost2", 0.0f }, { "boost3", 1.0f } }));

    // "Preset 3 - Vox-76" picked from the preset menu: it sets the preset and
    // the four values of it that differ from the host's.
    ui.writes.clear();
    openThePresetMenu (ui);
    clickTheThirdPreset (ui);
    // The UI writes every change in one pass, "preset" (the last parameter) last.
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("preset") > 0; }));
    EXPECT_EQ (ui.writes, (std::map<std::string, float> { { "preset", 2.0f }, { "threshold", -18.0f }, { "attack", 0.8f },
                                                          { "release", 70.0f }, { "ratio", 4.0f }, { "knee", 20.0f } }));
}

// The editor declares that it needs no keyboard focus, and a click gives none
// of its controls the keys: a click, a knob dragged or a preset picked from its
// menu leaves the X input focus with the host's window, so that the keys typed
// next (a host's Space for its transport, its arrow keys) stay the host's. The
// editor's window gets keys only when the host gives it the focus.
TEST_F (Lv2UiWorld, ClicksLeaveTheKeyboardWithTheHost)
{
    Lv2Host host (world, plugin);
    Lv2Ui ui (plugin, host, window);
    ASSERT_TRUE (ui.isOpen());
    ui.announceControls();
    window.takeInputFocus();
    ASSERT_EQ (window.inputFocus(), window.id());

    // A click on "+3 dB".
    ASSERT_TRUE (window.clickEmbedded (260, 319));
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("boost3") > 0; })) << "the click did not arrive";
    EXPECT_EQ (window.inputFocus(), window.id()) << "a click took the focus";

    // The Dry/Wet knob dragged up with the real pointer.
    window.movePointer (146, 190);
    window.setPointerButton (true);
    ui.idleFor (std::chrono::milliseconds (100));
    window.movePointer (146, 120);
    ui.idleFor (std::chrono::milliseconds (100));
    window.setPointerButton (false);
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("drywet") > 0; })) << "the drag did not arrive";
    EXPECT_EQ (window.inputFocus(), window.id()) << "a drag took the focus";
    // The drag is one gesture the host hears of through ui:touch, as a host records automation from it.
    const auto touched = [&] (bool grabbed)
    { return std::find (ui.touches.begin(), ui.touches.end(), std::pair<std::string, bool> { "drywet", grabbed }) != ui.touches.end(); };
    EXPECT_TRUE (touched (true) && touched (false));

    // "Preset 3 - Vox-76" picked from the preset menu, which has the keys
    // while it is open and gives them back when it closes.
    openThePresetMenu (ui);
    clickTheThirdPreset (ui);
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("preset") > 0; })) << "no preset was picked";
    ui.idleFor (std::chrono::milliseconds (100));
    EXPECT_EQ (window.inputFocus(), window.id()) << "the preset menu took the focus";
}

// A menu the user opened is the user's until it closes, wherever the X input
// focus was when it opened (in the host's window; in another top-level window,
// as in a host's dialog where the project window keeps the focus; on the root
// window; nowhere): it stays open until a pick or Escape, it takes the keys
// while it is open, and then the focus goes back where it was, so that the keys
// typed next are the host's again.
TEST_F (Lv2UiWorld, ThePresetMenuIsTheUsersUntilItClosesWhereverTheFocusWas)
{
    HostWindow otherTopLevel { 200, 100 };
    ASSERT_TRUE (otherTopLevel.isOpen());
    const struct
    {
        const char* name;
        unsigned long focus;
    } focuses[] { { "the host's window", window.id() },
                  { "another top-level window", otherTopLevel.id() },
                  { "the root window", window.rootWindow() },
                  { "no window", 0 /* None */ } };
    enum class Close { mouse, keys, escape };

    for (const auto& focus : focuses)
    {
        for (const auto close : { Close::mouse, Close::keys, Close::escape })
        {
            SCOPED_TRACE (std::string ("focus on ") + focus.name + ", menu closed by "
                          + (close == Close::mouse ? "a click" : close == Close::keys ? "Down, Down, Return" : "Escape"));
            Lv2Host host (world, plugin);
            Lv2Ui ui (plugin, host, window);
            ASSERT_TRUE (ui.isOpen());
            ui.announceControls();
            window.giveInputFocusTo (focus.focus);
            ASSERT_EQ (window.inputFocus(), focus.focus);

            openThePresetMenu (ui);
            ui.idleFor (std::chrono::milliseconds (500));
            ASSERT_TRUE (window.popupMenuIsOpen()) << "the preset menu closed by itself";

            // "Preset 3 - Vox-76": the third row, two below "Preset 1", which opens lit.
            if (close == Close::mouse)
            {
                clickTheThirdPreset (ui);
            }
            else
            {
                // The pointer rests on the menu's lit row, away from the editor:
                // the X server delivers the keys to the window with the focus,
                // not to the editor's window under the pointer.
                ASSERT_TRUE (window.movePointerToPopupMenuItem (0, 10));
                ui.idleFor (std::chrono::milliseconds (300));
                for (const auto key : close == Close::keys ? std::vector { HostWindow::Key::down, HostWindow::Key::down, HostWindow::Key::enter }
                                                           : std::vector { HostWindow::Key::escape })
                {
                    window.typeKey (key);
                    ui.idleFor (std::chrono::milliseconds (50));
                }
            }

            EXPECT_TRUE (ui.idleUntil ([&] { return ! window.popupMenuIsOpen(); })) << "the menu did not close";
            if (close == Close::escape)
            {
                ui.idleFor (std::chrono::milliseconds (200));
                EXPECT_EQ (ui.writes.count ("preset"), 0u) << "Escape picked a preset";
            }
            else
            {
                EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("preset") > 0; })) << "no preset was picked";
                EXPECT_EQ (ui.writes["preset"], 2.0f);
            }
            EXPECT_EQ (window.inputFocus(), focus.focus) << "the focus did not go back";
        }
    }
}

// A state restored before the instance ever runs is what the host's ports and
// the plug-in then hold; nothing written is undone by the host's older values.
TEST_F (Lv2UiWorld, AStateRestoredBeforeAnyBlockReachesTheHostsPorts)
{
    const std::map<std::string, float> settings { { "threshold", -30.0f }, { "ratio", 6.0f }, { "preset", 4.0f },
                                                 { "boost1", 0.0f }, { "boost3", 1.0f } };
    LilvState* state = nullptr;
    {
        Lv2Host other (world, plugin);
        other.setControls (settings);
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        other.run (silence);
        state = other.save();
    }
    ASSERT_NE (state, nullptr);

    Lv2Host host (world, plugin);
    Lv2Ui ui (plugin, host, window);
    ASSERT_TRUE (ui.isOpen());
    ui.announceControls();
    host.restorePluginState (state);
    lilv_state_free (state);

    // The first block plays the restored settings, though the host's ports
    // still hold their old values; the UI then writes the restored ones to them,
    // and the blocks after it take them.
    const auto input = testSignal (sampleRate, 2);
    auto audio = input;
    host.run (audio, {}, [&] { ui.passOnOutput(); });
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.size() == settings.size(); }));
    EXPECT_EQ (ui.writes, settings);
    EXPECT_EQ (host.parameterValues(), host.controlValues());

    const auto expected = rendered (input, settings);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
}

// On an X server where no window manager or toolkit has run (a plain Xvfb, as
// LV2 validators and headless CI use), none of their atoms exists yet, and
// this host creates none. The editor opens there and works: a request naming
// a missing atom (None) would be an X error, and Xlib's default handler ends
// the host. bare_display_test.sh runs this on a new X server of its own; on a
// display that already has those atoms there is nothing to test.
TEST_F (Lv2World, TheEditorOpensOnAnXServerWhereNoWindowManagerHasRun)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display for the UI";
    const HostWindow window { 561, 354, false };
    ASSERT_TRUE (window.isOpen()) << "cannot open the X display " << std::getenv ("DISPLAY");
    if (window.displayHasWindowManagerAtoms())
        GTEST_SKIP() << "the display already has a window manager's atoms";

    Lv2Host host (world, plugin);
    Lv2Ui ui (plugin, host, window);
    ASSERT_TRUE (ui.isOpen());
    // The UI's periodic pass runs: a change made inside the plug-in reaches the host's port.
    const auto makeup = host.control ("makeup") + 1.0f;
    host.restorePluginParameter ("makeup", makeup);
    ui.runBlock();
    EXPECT_TRUE (ui.idleUntil ([&] { return ui.writes.count ("makeup") > 0 && juce::exactlyEqual (ui.writes.at ("makeup"), makeup); }));
}

// Whatever block lengths a host offers, at whatever integer width, or none at
// all: the plug-in loads, and blocks longer than any maximum it was told
// sound as the renderer's.
class Lv2Offers : public Lv2World, public ::testing::WithParamInterface<HostOffer>
{
};

TEST_P (Lv2Offers, InstantiateAndProcessAsTheRendererDoes)
{
    const std::map<std::string, float> settings { { "threshold", -30.0f }, { "ratio", 6.0f }, { "lumizer", 1.5f } };
    const auto input = testSignal (sampleRate, 2);
    const auto expected = rendered (input, settings);

    Lv2Host host (world, plugin, GetParam());
    ASSERT_TRUE (host.isInstantiated());
    host.setControls (settings);
    auto audio = input;
    host.run (audio);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
    EXPECT_EQ (host.parameterValues(), host.controlValues()) << "the saved state holds the host's values";
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2Offers, ::testing::Values (
    HostOffer { "IntOf4Bytes", true, LV2_ATOM__Int, 4, true, 512, 512 },
    HostOffer { "IntOf8Bytes", true, LV2_ATOM__Int, 8, true, 512, 512 },
    HostOffer { "LongLongerBlocksThanTold", true, LV2_ATOM__Long, 8, true, 256, 1000 },
    HostOffer { "UnreadableOption", true, LV2_ATOM__Int, 2, true, 512, 512 },
    HostOffer { "NoBoundedBlockLength", true, LV2_ATOM__Int, 4, false, 128, 3000 },
    HostOffer { "NoOptions", false, LV2_ATOM__Int, 4, false, 0, 10000 }),
    [] (const ::testing::TestParamInfo<HostOffer>& offer) { return std::string (offer.param.name); });

// However a host connects the ports and runs the instance, as long as LV2
// allows it, the audio is the renderer's, bit for bit: shared buffers in any
// arrangement, buffers that move, empty runs between blocks, and atom ports
// left unconnected (PipeWire's filter-chain before 1.1.81 connects none).
class Lv2Calls : public Lv2World, public ::testing::WithParamInterface<HostCalls>
{
};

TEST_P (Lv2Calls, ProcessAsTheRendererDoes)
{
    const std::map<std::string, float> settings { { "threshold", -40.0f }, { "ratio", 20.0f }, { "lumizer", 2.5f } };
    const auto input = testSignal (sampleRate, 2);
    const auto expected = rendered (input, settings);

    Lv2Host host (world, plugin);
    ASSERT_TRUE (host.isInstantiated());
    host.setControls (settings);
    auto audio = input;
    host.run (audio, GetParam());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2Calls, ::testing::Values (
    HostCalls { "SeparateBuffers", HostBuffers::separate },
    HostCalls { "SameIndexInPlace", HostBuffers::inPlace },
    HostCalls { "CrossLinked", HostBuffers::crossLinked },
    HostCalls { "CrossLinkedMovingBuffers", HostBuffers::crossLinked, true, true },
    HostCalls { "NewAddressesEveryBlock", HostBuffers::separate, true, true },
    HostCalls { "EmptyRunsBetweenBlocks", HostBuffers::inPlace, true, false, true },
    HostCalls { "AtomPortsUnconnected", HostBuffers::separate, false }),
    [] (const ::testing::TestParamInfo<HostCalls>& calls) { return std::string (calls.param.name); });

// An LV2 host's deactivate and activate reset the plug-in: after a second of
// loud audio, the output is a fresh instance's, bit for bit, with the
// host's settings kept.
// A state the released bundle saved (its plug-in state alone, as a session
// or a preset keeps it: tests/lv2/released/saved-state.ttl) restores every
// value, and the plug-in sounds as the renderer does with them.
TEST_F (Lv2World, AStateSavedByTheReleasedBundleRestoresEveryValue)
{
    const std::map<std::string, float> saved { { "threshold", -31.5f }, { "attack", 12.3f }, { "release", 250.0f }, { "knee", 6.0f },
                                               { "drywet", 2.0f }, { "lumizer", 1.25f }, { "ratio", 4.5f }, { "output", -2.5f },
                                               { "makeup", 3.5f }, { "boost1", 0.0f }, { "boost2", 1.0f }, { "boost3", 0.0f },
                                               { "preset", 7.0f } };
    Lv2Host host (world, plugin);
    const auto text = juce::File (VESPER_RELEASED_STATE).loadFileAsString().toStdString();
    auto* state = lilv_state_new_from_string (world, &host.mapFeature, text.c_str());
    ASSERT_NE (state, nullptr);
    host.restorePluginState (state);
    lilv_state_free (state);

    const auto input = testSignal (sampleRate, 2);
    auto audio = input;
    host.run (audio);
    const auto expected = rendered (input, saved);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;

    auto values = host.parameterValues();
    for (const auto& [id, value] : saved)
        EXPECT_FLOAT_EQ (values[id], value) << id;
}

// The gain reduction output port reads what the editor's meter shows: the
// gain change after attack and release at the block's last frame, in dB of
// reduction, for generic host controls and the UI alike.
TEST_F (Lv2World, TheGainReductionPortReadsTheMetersValue)
{
    const std::map<std::string, float> settings { { "threshold", -40.0f }, { "ratio", 8.0f } };
    const auto input = testSignal (sampleRate, 2);
    Lv2Host host (world, plugin);
    host.setControls (settings);
    auto audio = input;
    host.run (audio);

    LarkspurAudioProcessor processor;
    for (const auto& [id, value] : settings)
        setPlainValue (processor, id, value);
    auto expected = input;
    renderInPlace (processor, expected, sampleRate, blockSize);
    ASSERT_LT (processor.appliedGainChangeDb(), -1.0f) << "the test signal is not compressed";
    EXPECT_EQ (host.control ("gain_reduction"), -processor.appliedGainChangeDb());

    // Silence: no reduction, read as 0, not -0 (which hosts print as "-0.000000").
    Lv2Host idle (world, plugin);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    idle.run (silence);
    EXPECT_EQ (idle.control ("gain_reduction"), 0.0f);
    EXPECT_FALSE (std::signbit (idle.control ("gain_reduction")));
}

// An X server of the test's own, started with Xvfb and killed at will, as a
// desktop session ends or an ssh -X link drops under a running host.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        int displayPipe[2];
        if (pipe (displayPipe) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            close (displayPipe[0]);
            const auto fd = std::to_string (displayPipe[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
            _exit (127);
        }
        close (displayPipe[1]);
        char number[16] = {};
        if (read (displayPipe[0], number, sizeof (number) - 1) > 0)
            display = ":" + std::string (number, std::strcspn (number, "\n"));
        close (displayPipe[0]);
    }

    ~PrivateXServer() { kill(); }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    std::string display;

private:
    pid_t pid = -1;
};

// The DSP opens no X connection: a host running the plug-in (no editor open)
// keeps running, and the sound stays right, when the X server named by
// DISPLAY goes away. Xlib would end the process on a connection it lost.
TEST_F (Lv2World, KeepsRunningWhenTheXServerGoesAway)
{
    PrivateXServer server;
    ASSERT_FALSE (server.display.empty()) << "Xvfb did not start";
    const auto* previous = std::getenv ("DISPLAY");
    const std::string previousDisplay = previous != nullptr ? previous : "";
    setenv ("DISPLAY", server.display.c_str(), 1);

    const std::map<std::string, float> settings { { "threshold", -30.0f }, { "ratio", 6.0f } };
    const auto input = testSignal (sampleRate, 2);
    auto audio = input;
    {
        Lv2Host host (world, plugin);
        host.setControls (settings);
        juce::AudioBuffer<float> first (2, blockSize);
        first.clear();
        host.run (first);

        server.kill();
        std::this_thread::sleep_for (std::chrono::milliseconds (300)); // time for a connection's reader to notice
        host.reactivate();
        host.run (audio);
    }
    if (previous != nullptr)
        setenv ("DISPLAY", previousDisplay.c_str(), 1);
    else
        unsetenv ("DISPLAY");

    const auto expected = rendered (input, settings);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
}

TEST_F (Lv2World, ActivationStartsFromACleanHistory)
{
    const std::map<std::string, float> settings { { "threshold", -40.0f }, { "ratio", 10.0f }, { "release", 2000.0f },
                                                 { "lumizer", 4.0f }, { "makeup", 12.0f } };
    const auto input = testSignal (sampleRate, 2);
    const auto expected = rendered (input, settings);

    Lv2Host host (world, plugin);
    host.setControls (settings);
    auto loud = testSignal (sampleRate, 2);
    loud.applyGain (2.0f);
    host.run (loud);
    host.reactivate();
    auto audio = input;
    host.run (audio);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
}

// What the host shows is what the plug-in does: control values set by the
// host (on insertion or by a user) take effect, and the host's save and
// restore (as at a session reload) bring back both the values the host shows
// and the sound.
TEST_F (Lv2World, HostControlValuesAreThePluginsValuesBeforeAndAfterAReload)
{
    const std::map<std::string, float> settings { { "threshold", -30.0f }, { "ratio", 6.0f }, { "attack", 1.0f },
                                                 { "release", 80.0f }, { "lumizer", 1.5f }, { "drywet", 4.0f },
                                                 { "boost2", 1.0f } };
    const auto input = testSignal (sampleRate, 2);
    const auto expected = rendered (input, settings);

    LilvState* saved = nullptr;
    {
        Lv2Host host (world, plugin);
        host.setControls (settings);
        auto audio = input;
        host.run (audio);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
        saved = host.save();
        ASSERT_NE (saved, nullptr);
    }

    Lv2Host reloaded (world, plugin);
    reloaded.restore (saved);
    lilv_state_free (saved);
    for (const auto& expectedPort : documentedParameters)
    {
        const auto it = settings.find (expectedPort.id);
        EXPECT_FLOAT_EQ (reloaded.control (expectedPort.id), it != settings.end() ? it->second : expectedPort.defaultValue)
            << expectedPort.id;
    }
    auto audio = input;
    reloaded.run (audio);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (largestDifference (audio.getReadPointer (ch), expected.getReadPointer (ch), audio.getNumSamples()), 0.0f) << ch;
}
} // namespace
