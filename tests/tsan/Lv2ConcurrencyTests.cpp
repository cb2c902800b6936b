// The LV2 bundle under a host that automates its control ports on the audio
// thread while its UI is idled on another and the project is saved and
// restored on a third. A save takes the port values the audio thread last
// took, beside it; the DSP's messages reach the UI as a host passes them on.
// ThreadSanitizer fails the run on any data race.

#include "../hosts/HostWindow.h"
#include "../hosts/Lv2UiLibrary.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses" // (the header's iteration macros)
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t blockLength = 256;

// The URID map a host shares between its threads.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard lock (mutex);
        return uris.emplace (uri, (LV2_URID) uris.size() + 1).first->second;
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<UridMap*> (self)->map (uri); } };

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> uris;
};

// What the UI writes to the control ports, handed to the audio thread, which
// puts it on the ports before its next block: a host's UI never writes the
// audio thread's ports itself.
class PortWrites
{
public:
    void push (uint32_t port, float value)
    {
        const std::lock_guard lock (mutex);
        pending.emplace_back (port, value);
    }

    std::vector<std::pair<uint32_t, float>> take()
    {
        const std::lock_guard lock (mutex);
        return std::exchange (pending, {});
    }

private:
    std::mutex mutex;
    std::vector<std::pair<uint32_t, float>> pending;
};

// The atoms a host copies out of the plug-in's event output after each block,
// for its UI thread.
class DspEvents
{
public:
    void pushFrom (const LV2_Atom_Sequence& sequence)
    {
        const std::lock_guard lock (mutex);
        for (const auto* event = lv2_atom_sequence_begin (&sequence.body); ! lv2_atom_sequence_is_end (&sequence.body, sequence.atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            const auto* bytes = reinterpret_cast<const uint8_t*> (&event->body);
            pending.emplace_back (bytes, bytes + sizeof (LV2_Atom) + event->body.size);
        }
    }

    std::vector<std::vector<uint8_t>> take()
    {
        const std::lock_guard lock (mutex);
        return std::exchange (pending, {});
    }

private:
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pending;
};

struct Sequence
{
    LV2_Atom_Sequence atom;
    uint8_t space[16384];
};

TEST (Lv2Concurrency, HostAutomationUiTimerAndStateOnThreeThreads)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display for the UI";
    HostWindow window (561, 354);
    ASSERT_TRUE (window.isOpen());

    auto* world = lilv_world_new();
    auto* bundle = lilv_new_file_uri (world, nullptr, VESPER_LV2_BUNDLE "/");
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);
    auto* uri = lilv_new_uri (world, "urn:larkspur:vesper-comp");
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    ASSERT_NE (plugin, nullptr);

    UridMap uridMap;
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap.feature };
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    auto* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    ASSERT_NE (instance, nullptr);

    // Every port connected, as the host keeps them: audio, atom sequences, controls at their defaults.
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controls (numPorts), minimum (numPorts), maximum (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controls.data());
    std::vector<std::vector<float>> audioBuffers;
    std::vector<uint32_t> parameterPorts;
    Sequence sequences[2] {};
    uint32_t outPort = 0;
    {
        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        audioBuffers.reserve (numPorts);
        int atomPorts = 0;
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const auto isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                audioBuffers.emplace_back (blockLength);
                lilv_instance_connect_port (instance, i, audioBuffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                if (! isInput)
                    outPort = i;
                auto& sequence = sequences[atomPorts++];
                sequence.atom.atom.type = uridMap.map (LV2_ATOM__Sequence);
                sequence.atom.atom.size = isInput ? sizeof (LV2_Atom_Sequence_Body) : sizeof (sequence.space);
                lilv_instance_connect_port (instance, i, &sequence);
            }
            else
            {
                if (std::isnan (controls[i]))
                    controls[i] = 0.0f;
                if (isInput && lilv_port_is_a (plugin, port, controlClass) && ! std::isnan (minimum[i]) && minimum[i] < maximum[i])
                    parameterPorts.push_back (i);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }
        for (auto* node : { audioClass, atomClass, inputClass, controlClass })
            lilv_node_free (node);
    }
    ASSERT_GE (parameterPorts.size(), 13u);

    // The UI, embedded in the host's window, talking to the instance through ports only.
    const Lv2UiLibrary uiLibrary (plugin);
    const auto* uiDescriptor = uiLibrary.descriptor;
    ASSERT_NE (uiDescriptor, nullptr);
    PortWrites portWrites;
    std::atomic<long> uiWrites { 0 };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window.id()) };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* uiFeatures[] = { &mapFeature, &parent, &idleFeature, nullptr };
    struct UiController
    {
        PortWrites& writes;
        std::atomic<long>& count;
    } controller { portWrites, uiWrites };
    LV2UI_Widget widget = nullptr;
    auto* ui = uiDescriptor->instantiate (
        uiDescriptor, lilv_node_as_uri (lilv_plugin_get_uri (plugin)), "",
        [] (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            auto& c = *static_cast<UiController*> (self);
            if (protocol == 0 && size == sizeof (float))
            {
                c.writes.push (port, *static_cast<const float*> (buffer));
                ++c.count;
            }
        },
        &controller, &widget, uiFeatures);
    ASSERT_NE (ui, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);

    const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    ASSERT_NE (stateInterface, nullptr);
    lilv_instance_activate (instance);

    // The DSP's events, passed from the audio thread to the UI's.
    DspEvents dspEvents;
    const auto eventTransfer = uridMap.map (LV2_ATOM__eventTransfer);

    // restore() may not run beside run(): the host holds this while it does either.
    std::mutex instanceLock;
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, saves { 0 }, restores { 0 };

    std::thread audio ([&]
    {
        std::mt19937 random (1);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        while (running)
        {
            for (const auto& [port, value] : portWrites.take())
                controls[port] = value;
            // The host's automation: one parameter's port moves before every block.
            const auto port = parameterPorts[random() % parameterPorts.size()];
            controls[port] = minimum[port] + unit (random) * (maximum[port] - minimum[port]);
            for (auto& buffer : audioBuffers)
                for (auto& sample : buffer)
                    sample = unit (random) * 2.0f - 1.0f;

            const std::lock_guard lock (instanceLock);
            sequences[1].atom.atom.size = sizeof (sequences[1].space);
            lilv_instance_run (instance, blockLength);
            dspEvents.pushFrom (sequences[1].atom);
            ++blocks;
        }
    });

    // What the plug-in stores, kept as a host keeps it: the key, the value's type and its bytes.
    struct Saved
    {
        uint32_t key = 0, type = 0;
        std::string value;
    };
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        *static_cast<Saved*> (handle) = { key, type, std::string (static_cast<const char*> (value), size) };
        return LV2_STATE_SUCCESS;
    };
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto& saved = *static_cast<const Saved*> (handle);
        if (key != saved.key)
            return nullptr;
        *size = saved.value.size();
        *type = saved.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return saved.value.data();
    };
    const auto save = [&]
    {
        Saved saved;
        stateInterface->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return saved;
    };
    const auto restore = [&] (const Saved& saved)
    {
        return stateInterface->restore (lilv_instance_get_handle (instance), retrieve, const_cast<Saved*> (&saved), 0, features);
    };

    // The state the instance started with: restored, it moves the parameters the host has
    // automated since, and the UI writes them to the host's ports.
    const auto initial = save();
    std::thread state ([&]
    {
        while (running)
        {
            // A save runs beside the audio thread, as LV2 allows; a restore does not.
            auto saved = save();
            ++saves;
            const std::lock_guard lock (instanceLock);
            if (restore (saves % 2 == 0 ? saved : initial) == LV2_STATE_SUCCESS)
                ++restores;
        }
    });

    // This thread idles the UI, as a host's UI thread does; the UI's timer runs on JUCE's message
    // thread (a thread of JUCE's own in a plug-in on Linux).
    constexpr long blocksWanted = 3000, savesWanted = 300;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (5);
    while ((blocks < blocksWanted || saves < savesWanted || restores < savesWanted || uiWrites == 0)
           && std::chrono::steady_clock::now() < deadline)
    {
        for (const auto& atom : dspEvents.take())
            uiDescriptor->port_event (ui, outPort, (uint32_t) atom.size(), eventTransfer, atom.data());
        idle->idle (ui);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    running = false;
    audio.join();
    state.join();

    EXPECT_GE (blocks.load(), blocksWanted);
    EXPECT_GE (saves.load(), savesWanted);
    EXPECT_GE (restores.load(), savesWanted);
    EXPECT_GT (uiWrites.load(), 0) << "the UI wrote no restored value to the host's ports";

    // A restore reaches the processor: what is saved next is what was restored.
    ASSERT_EQ (restore (initial), LV2_STATE_SUCCESS);
    EXPECT_EQ (save().value, initial.value);

    uiDescriptor->cleanup (ui);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_world_free (world);
}
} // namespace
