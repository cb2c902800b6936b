// LV2 sequences: the built bundle's binary called as LV2 lets a host call it.
// The host offers any subset of the features hosts offer, or no feature list
// at all; runs blocks of any length over its buffers in any arrangement
// (ports sharing buffers, buffers moving between blocks, atom ports connected
// or not); writes control ports at any point, in range or not; deactivates
// and activates; saves the plug-in's state and restores it.

#include "HostFuzzer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace hostfuzz
{
namespace
{
// The host's URID map.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        auto it = std::find (uris.begin(), uris.end(), uri);
        if (it == uris.end())
            it = uris.insert (uris.end(), uri);
        return (LV2_URID) (it - uris.begin() + 1);
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::vector<std::string> uris;
};

// The bundle's ports and binary, read once.
struct Bundle
{
    enum class Kind { audioInput, audioOutput, controlInput, controlOutput, atomInput, atomOutput };
    struct Port
    {
        Kind kind;
        int parameter = -1; // its index in the parameter table, for a parameter's port
        float defaultValue = 0.0f;
    };

    Bundle()
    {
        world = lilv_world_new();
        auto* bundleUri = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        auto* uri = lilv_new_uri (world, "urn:larkspur:vesper-comp");
        const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            throw Failure { "the LV2 bundle " + path + " holds no plug-in" };

        auto* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
        library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free (binary);
        const auto entry = library != nullptr ? reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor")) : nullptr;
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            throw Failure { "the LV2 binary did not load" };

        const auto node = [&] (const char* u) { return lilv_new_uri (world, u); };
        auto *audio = node (LV2_CORE__AudioPort), *control = node (LV2_CORE__ControlPort), *input = node (LV2_CORE__InputPort);
        std::vector<float> defaults (lilv_plugin_get_num_ports (plugin));
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < defaults.size(); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const auto isInput = lilv_port_is_a (plugin, port, input);
            Port p { lilv_port_is_a (plugin, port, audio)     ? (isInput ? Kind::audioInput : Kind::audioOutput)
                     : lilv_port_is_a (plugin, port, control) ? (isInput ? Kind::controlInput : Kind::controlOutput)
                                                              : (isInput ? Kind::atomInput : Kind::atomOutput) };
            p.defaultValue = std::isnan (defaults[i]) ? 0.0f : defaults[i];
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            for (size_t j = 0; j < parameterTable.size(); ++j)
                if (symbol == parameterTable[j].id)
                    p.parameter = (int) j;
            ports.push_back (p);
        }
        for (auto* n : { audio, control, input })
            lilv_node_free (n);
    }

    ~Bundle()
    {
        lilv_world_free (world);
        if (library != nullptr)
            dlclose (library);
    }

    // The built bundle, or another (an installed one, an older build) named by the environment.
    const std::string path = std::string (getenv ("VESPER_HOST_FUZZ_LV2_BUNDLE") != nullptr ? getenv ("VESPER_HOST_FUZZ_LV2_BUNDLE")
                                                                                             : VESPER_LV2_BUNDLE) + "/";
    LilvWorld* world = nullptr;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    std::vector<Port> ports;
};

// What a host hands the plug-in at instantiation, chosen at random.
struct Offer
{
    explicit Offer (Random& random)
    {
        noFeatureList = random.chance (0.1);
        map = ! noFeatureList && random.chance (0.85);
        options = map && random.chance (0.8);
        bounded = ! noFeatureList && random.chance (0.6);
        nominal = random.chance (0.2);
        type = random.pick ({ LV2_ATOM__Int, LV2_ATOM__Long, LV2_ATOM__Float, LV2_ATOM__Double });
        size = random.pick ({ 4u, 8u, 8u, 2u });
        blockLength = random.pick<int64_t> ({ 1, 17, 64, 256, 1000, 1024, 4096 });

        // The value as the host's own type holds it (integers of either width read the same
        // in their first four bytes, on this little-endian machine).
        if (type == std::string (LV2_ATOM__Float))
            juce::writeUnaligned (value.data(), (float) blockLength);
        else if (type == std::string (LV2_ATOM__Double))
            juce::writeUnaligned (value.data(), (double) blockLength);
        else
            juce::writeUnaligned (value.data(), blockLength);
    }

    // The block length the plug-in prepares for: what the host offered, when it can be read
    // (an integer of 4 or 8 bytes, a float of 4, a double of 8), else 4096.
    int preparedLength() const
    {
        const std::string t = type;
        const auto readable = t == LV2_ATOM__Float ? size == 4 : (t == LV2_ATOM__Double ? size == 8 : size == 4 || size == 8);
        return options && readable ? (int) blockLength : 4096;
    }

    std::string describe() const
    {
        if (noFeatureList)
            return "no feature list";
        std::string text = std::string ("features:") + (map ? " urid:map" : "") + (bounded ? " boundedBlockLength" : "");
        if (options)
            text += std::string (" options (") + (nominal ? "nominal" : "max") + "BlockLength as " + std::string (type).substr (std::string (type).find ('#') + 1)
                    + " of " + std::to_string (size) + " bytes: " + std::to_string (blockLength) + ")";
        return text;
    }

    bool noFeatureList, map, options, bounded, nominal;
    const char* type;
    uint32_t size;
    int64_t blockLength;
    alignas (8) std::array<char, 8> value {};
};

// The plug-in's saved state, as a host keeps it, with the host's port values.
struct SavedState
{
    std::map<uint32_t, std::pair<uint32_t, std::string>> values; // key: type, bytes
    std::vector<float> controls;
    juce::MemoryBlock plain;
};

// The host's audio buffers: one stretch of memory, in which each block places
// the ports' buffers.
class Buffers
{
public:
    static constexpr int longestRun = 3 * 4096, slot = longestRun + 64, numSlots = 5;

    explicit Buffers (Random& random) : memory ((size_t) (slot * numSlots))
    {
        for (auto& sample : memory)
            sample = random.uniform (-1.0f, 1.0f);
    }

    // Where each port's buffer lies for a block of `length` frames, and how
    // the arrangement is called.
    struct Arrangement
    {
        float *inputs[2], *outputs[2];
        const char* name;
        bool atDifferentAddresses = false;
    };

    Arrangement arrange (Random& random, int length)
    {
        if (random.chance (0.5))
            for (auto& start : starts)
                start = random.below (64);
        const auto at = [&] (int s) { return memory.data() + s * slot + starts[(size_t) s]; };
        float *a = at (0), *b = at (1), *c = at (2), *d = at (3);
        switch (random.below (7))
        {
            case 0: return { { a, b }, { c, d }, "separate buffers" };
            case 1: return { { a, b }, { a, b }, "in place" };
            case 2: return { { a, b }, { b, a }, "cross-linked" };
            case 3: return { { a, b }, { c, c }, "both outputs on one buffer" };
            case 4: return { { a, b }, { random.chance (0.5) ? a : b, random.chance (0.5) ? a : b }, "outputs on inputs" };
            case 5: return { { a, a }, { random.chance (0.5) ? a : c, random.pick ({ a, c, d }) }, "both inputs on one buffer" };
            default: break;
        }
        // Buffers that overlap at different addresses, which LV2 does not promise to work.
        const auto offset = [&] { return memory.data() + random.below (2 * length + 1); };
        return { { offset(), offset() }, { offset(), offset() }, "overlapping at different addresses", true };
    }

    std::vector<float> memory;

private:
    std::array<int, numSlots> starts {};
};

void runSequence (uint64_t seed, Log& log)
{
    static Bundle bundle;
    Random random (seed);
    const auto sampleRate = random.sampleRate();
    const Offer offer (random);
    const auto prepared = offer.preparedLength();
    const auto hostLongest = offer.bounded ? (int) offer.blockLength : Buffers::longestRun;
    log ("instantiate at " + std::to_string ((int) sampleRate) + " Hz, " + offer.describe());

    UridMap uridMap;
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, uridMap.map (offer.nominal ? LV2_BUF_SIZE__nominalBlockLength : LV2_BUF_SIZE__maxBlockLength),
          offer.size, uridMap.map (offer.type), offer.value.data() },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature }, optionsFeature { LV2_OPTIONS__options, (void*) options },
        boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;
    if (offer.map)
        features.push_back (&mapFeature);
    if (offer.options)
        features.push_back (&optionsFeature);
    if (offer.bounded)
        features.push_back (&boundedFeature);
    features.push_back (nullptr);

    const auto& descriptor = *bundle.descriptor;
    const auto instantiate = [&]
    {
        const auto h = descriptor.instantiate (&descriptor, sampleRate, bundle.path.c_str(), offer.noFeatureList ? nullptr : features.data());
        if (h == nullptr)
            throw Failure { "the plug-in refused to instantiate" };
        return std::unique_ptr<void, void (*) (void*)> (h, [] (void* p) { bundle.descriptor->cleanup (p); });
    };
    auto instance = instantiate();
    auto* handle = instance.get();
    const auto* state = descriptor.extension_data != nullptr
                            ? static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface))
                            : nullptr;

    std::vector<float> controls;
    for (const auto& port : bundle.ports)
        controls.push_back (port.defaultValue);
    const auto defaults = controls;
    auto lastTaken = defaults; // the values the plug-in took from its ports, as it compares them
    std::optional<PlainRun> plain (std::in_place, 2, sampleRate, prepared);
    Buffers buffers (random);
    struct
    {
        LV2_Atom_Sequence sequence;
        char space[4096];
    } atoms[2] {};
    std::optional<SavedState> saved;

    descriptor.activate (handle);
    const auto numSteps = random.between (4, 30);
    for (int step = 0; step < numSteps; ++step)
    {
        const auto roll = random.below (100);
        if (roll < 25)
        {
            std::string text = "ports:";
            for (int n = random.between (1, 4); --n >= 0;)
            {
                const auto parameter = (size_t) random.below ((int) parameterTable.size());
                const auto value = random.controlValue (parameterTable[parameter]);
                for (size_t i = 0; i < bundle.ports.size(); ++i)
                    if (bundle.ports[i].parameter == (int) parameter)
                        controls[i] = value;
                text += std::string (" ") + parameterTable[parameter].id + "=" + std::to_string (value);
            }
            log (text);
            continue;
        }
        if (roll < 32)
        {
            log ("deactivate, activate");
            descriptor.deactivate (handle);
            descriptor.activate (handle);
            plain->restart (sampleRate, prepared);
            continue;
        }
        // A host without a URID map cannot make sense of the state's types: no saving.
        if (roll < 37 && offer.map && state != nullptr)
        {
            log ("save the state");
            SavedState s { {}, controls, plain->saveState() };
            const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                static_cast<SavedState*> (h)->values[key] = { type, std::string (static_cast<const char*> (value), size) };
                return LV2_STATE_SUCCESS;
            };
            if (state->save (handle, store, &s, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) != LV2_STATE_SUCCESS)
                throw Failure { "saving the state failed" };
            saved = std::move (s);
            continue;
        }
        if (roll < 45 && saved)
        {
            // Into this instance, or into a new one, as a host reloading a session does.
            const auto reload = roll >= 42;
            log (reload ? "free the instance, make it again and restore the saved state, the ports' values with it"
                        : "restore the saved state, the ports' values with it");
            if (reload)
            {
                descriptor.deactivate (handle);
                instance = instantiate();
                handle = instance.get();
                lastTaken = defaults;
                plain.emplace (2, sampleRate, prepared);
                descriptor.activate (handle);
            }
            const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                const auto& values = static_cast<const SavedState*> (h)->values;
                const auto it = values.find (key);
                if (it == values.end())
                    return nullptr;
                *size = it->second.second.size();
                *type = it->second.first;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return it->second.second.data();
            };
            controls = saved->controls;
            if (state->restore (handle, retrieve, &*saved, 0, features.data()) != LV2_STATE_SUCCESS)
                throw Failure { "restoring the state failed" };
            plain->restoreState (saved->plain);
            continue;
        }

        // A block.
        const auto length = random.pick ({ 0, 1, prepared, random.below (std::min (prepared, hostLongest)) | 1,
                                           random.between (1, hostLongest), random.between (1, hostLongest) });
        const auto arrangement = buffers.arrange (random, length);
        const auto connectAtoms = offer.map && random.chance (0.7);
        log ("run " + std::to_string (length) + " frames, " + arrangement.name + (connectAtoms ? "" : ", no atom ports"));

        random.fillInput (arrangement.inputs[0], length);
        random.fillInput (arrangement.inputs[1], length);
        for (size_t i = 0; i < bundle.ports.size(); ++i)
        {
            const auto parameter = bundle.ports[i].parameter;
            if (parameter >= 0 && std::isfinite (controls[i]) && ! juce::exactlyEqual (controls[i], lastTaken[i]))
            {
                lastTaken[i] = controls[i];
                plain->setPlainValue ((size_t) parameter, controls[i]);
            }
        }

        // The memory as the run must leave it. The plug-in takes a run in pieces of the prepared
        // length, each reading its input from memory as it then is and writing its outputs in
        // channel order; over buffers that overlap at different addresses, an earlier piece's
        // output may so be a later piece's input, and the plain run is made the same way.
        auto memoryAfter = buffers.memory;
        const auto offsetOf = [&] (const float* buffer) { return buffer - buffers.memory.data(); };
        for (int start = 0; start == 0 || start < length; start += prepared)
        {
            const auto piece = std::min (prepared, length - start);
            std::vector<std::vector<float>> audio;
            for (auto* input : arrangement.inputs)
            {
                const auto from = memoryAfter.begin() + offsetOf (input) + start;
                audio.emplace_back (from, from + piece);
            }
            plain->process (audio, piece);
            for (size_t ch = 0; ch < 2; ++ch)
                std::copy (audio[ch].begin(), audio[ch].end(), memoryAfter.begin() + offsetOf (arrangement.outputs[ch]) + start);
        }

        int audioInput = 0, audioOutput = 0;
        float latency = 0.0f;
        for (uint32_t i = 0; i < bundle.ports.size(); ++i)
        {
            void* data = nullptr;
            switch (bundle.ports[i].kind)
            {
                case Bundle::Kind::audioInput: data = arrangement.inputs[audioInput++]; break;
                case Bundle::Kind::audioOutput: data = arrangement.outputs[audioOutput++]; break;
                case Bundle::Kind::controlInput: data = &controls[i]; break;
                case Bundle::Kind::controlOutput: data = &latency; break;
                case Bundle::Kind::atomInput:
                case Bundle::Kind::atomOutput:
                {
                    const auto isInput = bundle.ports[i].kind == Bundle::Kind::atomInput;
                    auto& atom = atoms[isInput ? 0 : 1];
                    atom.sequence.atom.type = uridMap.map (LV2_ATOM__Sequence);
                    atom.sequence.atom.size = isInput ? (uint32_t) sizeof (LV2_Atom_Sequence_Body) : (uint32_t) sizeof (atom.space);
                    data = connectAtoms ? &atom : nullptr;
                    break;
                }
            }
            descriptor.connect_port (handle, i, data);
        }
        descriptor.run (handle, (uint32_t) length);

        const auto name = "step " + std::to_string (log.steps.size() - 1);
        for (size_t ch = 0; ch < 2; ++ch)
            checkBlock ({ arrangement.outputs[ch], (size_t) length }, nullptr, name + ", output " + std::to_string (ch));
        if (std::memcmp (buffers.memory.data(), memoryAfter.data(), sizeof (float) * buffers.memory.size()) != 0)
        {
            // Which output differs, and where; else the plug-in wrote where no output lies.
            for (size_t ch = 2; ch-- > 0;)
            {
                const auto at = arrangement.outputs[ch] - buffers.memory.data();
                const std::vector<float> wanted (memoryAfter.begin() + at, memoryAfter.begin() + at + length);
                checkBlock ({ arrangement.outputs[ch], (size_t) length }, &wanted, name + ", output " + std::to_string (ch));
            }
            throw Failure { name + ": the plug-in wrote to memory that is no output's" };
        }
    }
    descriptor.deactivate (handle);
}
} // namespace

SequenceRunner lv2Sequences() { return runSequence; }
} // namespace hostfuzz
