// The LV2 plug-in's DSP: the processor behind LV2's C interface. It never
// initialises JUCE's GUI or starts a message thread, so a host that runs it
// has no X connection on its account; its parameters are the control ports,
// whose values go straight into the chain's settings.

#include "Lv2Ports.h"
#include "Lv2Urids.h"
#include "PluginProcessor.h"

// (its object and sequence macros trip -Wparentheses, which JUCE's warning flags turn on)
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wparentheses")
#include <lv2/atom/util.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

namespace
{
using lv2ports::numParameters;

// The block length the processor is prepared for: the host's
// bufs:maxBlockLength, else its bufs:nominalBlockLength, when usable; else a
// default. Hosts pass these as any numeric atom, some with the size of their
// own integer type (an atom:Int of 8 bytes), so integers are read at either
// width. run() splits longer blocks, so an odd value costs only the fallback.
int findMaxBlockLength (const Lv2Urids& urids, const LV2_Options_Option* options)
{
    constexpr long long fallback = 4096, largest = 65536;

    const auto read = [&] (const LV2_Options_Option& option) -> std::optional<long long>
    {
        if (option.value == nullptr)
            return {};

        const auto isInteger = option.type == urids.atomInt || option.type == urids.atomLong || option.type == urids.atomBool;
        if (isInteger && option.size == sizeof (std::int32_t))
            return (long long) *static_cast<const std::int32_t*> (option.value);
        if (isInteger && option.size == sizeof (std::int64_t))
            return (long long) *static_cast<const std::int64_t*> (option.value);

        const auto fromReal = [] (double v) -> std::optional<long long>
        {
            if (! (v >= 1.0 && v < 1.0e9)) // also refuses NaN
                return {};
            return (long long) v;
        };
        if (option.type == urids.atomFloat && option.size == sizeof (float))
            return fromReal (*static_cast<const float*> (option.value));
        if (option.type == urids.atomDouble && option.size == sizeof (double))
            return fromReal (*static_cast<const double*> (option.value));
        return {};
    };

    if (options != nullptr)
        for (const auto key : { urids.maxBlockLength, urids.nominalBlockLength })
            for (const auto* option = options; option->key != 0; ++option)
                if (option->key == key)
                    if (const auto value = read (*option); value.has_value() && *value > 0)
                        return (int) std::min (*value, largest);

    return (int) fallback;
}

// JUCE keeps a few objects of its own until its shutdown (the timer thread's
// shutdown detector, made for the processor's parameter tree). Each instance
// holds one of these; the last to go deletes them, as a JUCE program's
// shutdown does, so that a host unloading the plug-in leaks nothing.
class JuceObjectsUser
{
public:
    JuceObjectsUser()
    {
        const std::scoped_lock lock (mutex);
        ++users;
    }

    ~JuceObjectsUser()
    {
        const std::scoped_lock lock (mutex);
        if (--users == 0)
            juce::DeletedAtShutdown::deleteAll();
    }

private:
    static inline std::mutex mutex;
    static inline int users = 0;
};

class Lv2Plugin
{
public:
    Lv2Plugin (double sampleRate, const LV2_Feature* const* features)
        : urids (Lv2Urids::fromFeatures (features)),
          maxBlockLength (findMaxBlockLength (urids, Lv2Urids::findFeature<const LV2_Options_Option*> (features, LV2_OPTIONS__options)))
    {
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
        processor.prepareToPlay (sampleRate, maxBlockLength);
        ownBuffer.setSize ((int) lv2ports::numAudioChannels, maxBlockLength);
        lv2_atom_forge_init (&forge, &map);
        takeSettingsFromParameters();
        for (uint32_t i = 0; i < numParameters; ++i)
            lastPortValues[i] = parameterTable[i].defaultValue; // what a host starts a port with
    }

    void connect (uint32_t port, void* data) noexcept
    {
        using namespace lv2ports;

        if (port < firstAudioOutput)
            audioInputs[port - firstAudioInput] = static_cast<const float*> (data);
        else if (port < eventsIn)
            audioOutputs[port - firstAudioOutput] = static_cast<float*> (data);
        else if (port == eventsIn)
            eventInput = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == eventsOut)
            eventOutput = static_cast<LV2_Atom_Sequence*> (data);
        else if (port == latency)
            latencyPort = static_cast<float*> (data);
        else if (port == enabled)
            enabledPort = static_cast<const float*> (data);
        else if (port >= firstParameter && port < gainReduction)
            parameterPorts[port - firstParameter] = static_cast<const float*> (data);
        else if (port == gainReduction)
            gainReductionPort = static_cast<float*> (data);
        // freeWheeling: the chain sounds the same whether or not it runs in real time.
    }

    // LV2 asks activate() for a clean start: nothing of what ran before the host
    // deactivated the instance carries on.
    void activate() noexcept { processor.reset(); }

    void run (uint32_t numFrames) noexcept
    {
        takePortValues();
        readEvents();

        const auto onOutputPorts = canWorkOnOutputPorts (numFrames);
        for (uint32_t start = 0; start < numFrames; start += (uint32_t) maxBlockLength)
            processPiece (start, std::min ((uint32_t) maxBlockLength, numFrames - start), onOutputPorts);

        if (latencyPort != nullptr)
            *latencyPort = 0.0f;
        if (gainReductionPort != nullptr) // (max, not clamp: no reduction reads 0, not -0, in a host's display)
            *gainReductionPort = std::max (0.0f, std::min (-processor.appliedGainChangeDb(), lv2ports::gainReductionMaximumDb));

        writeEvents();
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        giveParametersThePortValues();

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        const auto text = block.toBase64Encoding();
        return store (handle, urids.stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, urids.atomString,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    // The restored values hold until the host gives a port a value other than
    // the one it last gave; the UI hears of them, to write them to the host's ports.
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto* data = retrieve (handle, urids.stateKey, &size, &type, &flags);

        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != urids.atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        giveParametersThePortValues();

        juce::MemoryBlock block;
        block.fromBase64Encoding (juce::String::fromUTF8 (static_cast<const char*> (data), (int) strnlen (static_cast<const char*> (data), size)));
        processor.setStateInformation (block.getData(), (int) block.getSize());
        takeSettingsFromParameters();
        restoredValuesToSend.store (true, std::memory_order_relaxed);
        return LV2_STATE_SUCCESS;
    }

private:
    // A port whose bits differ from the value last taken was moved by the host:
    // its value goes into the chain's settings, as the parameter would hold it.
    // The thirteen ports are compared in one pass without branches, which marks
    // the moved ones; only those take the per-port path (a host automating two
    // parameters moves two). An unconnected port reads as its last value.
    void takePortValues() noexcept
    {
        static_assert (numParameters <= 32);
        std::uint32_t moved = 0;
        for (uint32_t i = 0; i < numParameters; ++i)
        {
            const auto* port = parameterPorts[i] != nullptr ? parameterPorts[i] : &lastPortValues[i];
            moved |= (std::uint32_t) (std::bit_cast<std::uint32_t> (*port) != std::bit_cast<std::uint32_t> (lastPortValues[i])) << i;
        }

        for (; moved != 0; moved &= moved - 1)
        {
            const auto i = (uint32_t) std::countr_zero (moved);
            const auto value = *parameterPorts[i];

            // A value that is not a number is passed over and not remembered: the
            // port's next finite value counts as a move only if it differs from the
            // last one taken.
            if (! std::isfinite (value))
                continue;

            lastPortValues[i] = value;
            heldValues[i] = heldValue (parameterTable[i], value);
            if (const auto field = parameterTable[i].chainField; field != nullptr)
                settings.*field = heldValues[i];
            portValuesForParameters[i].store (value, std::memory_order_relaxed);
            parameterNeedsPortValue[i].store (true, std::memory_order_release);
        }
    }

    // The processor's parameter objects hold what the chain plays only for a save
    // or a restore: each takes its port's latest value here, off the audio thread.
    void giveParametersThePortValues()
    {
        const auto& parameters = processor.getParameters();
        for (uint32_t i = 0; i < numParameters; ++i)
        {
            if (! parameterNeedsPortValue[i].exchange (false, std::memory_order_acquire))
                continue;
            auto& parameter = *static_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (portValuesForParameters[i].load (std::memory_order_relaxed)));
        }
    }

    // The values the processor's parameters now hold (at instantiation, their
    // defaults), read as the processor's own chain reads them.
    void takeSettingsFromParameters()
    {
        settings = processor.parameterSettings();
        for (uint32_t i = 0; i < numParameters; ++i)
        {
            const auto field = parameterTable[i].chainField;
            heldValues[i] = field != nullptr ? settings.*field : processor.parameterPlainValue (i);
        }
    }

    // The UI asks for the values with an empty message of their type.
    void readEvents() noexcept
    {
        if (eventInput == nullptr || eventInput->atom.type != urids.atomSequence)
            return;

        for (const auto* event = lv2_atom_sequence_begin (&eventInput->body);
             ! lv2_atom_sequence_is_end (&eventInput->body, eventInput->atom.size, event); event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != urids.atomObject && event->body.type != urids.atomBlank)
                continue;
            if (reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == urids.parameterValues)
                valuesToSend.store (true, std::memory_order_relaxed);
        }
    }

    // Plain loads first: the exchange, a locked instruction, only when a message is due.
    static bool takeFlag (std::atomic<bool>& flag) noexcept
    {
        return flag.load (std::memory_order_relaxed) && flag.exchange (false, std::memory_order_relaxed);
    }

    void writeEvents() noexcept
    {
        if (eventOutput == nullptr)
            return;

        const auto capacity = eventOutput->atom.size;
        if (capacity < sizeof (LV2_Atom_Sequence_Body))
            return;

        // An empty sequence, as the host reads it, written without the forge; the
        // messages, when there are any, go over it.
        eventOutput->atom = { sizeof (LV2_Atom_Sequence_Body), urids.atomSequence };
        eventOutput->body = { 0, 0 };

        const auto restored = takeFlag (restoredValuesToSend);
        const auto requested = takeFlag (valuesToSend);
        if (! restored && ! requested) [[likely]]
            return;

        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventOutput), capacity);
        LV2_Atom_Forge_Frame sequence;
        if (lv2_atom_forge_sequence_head (&forge, &sequence, 0) == 0)
            return;

        // The restored values first: the UI writes them to the host's ports only
        // while its model does not hold them yet.
        if (restored)
            writeValues (true);
        if (requested)
            writeValues (false);
        lv2_atom_forge_pop (&forge, &sequence);
    }

    // The parameters' values as one object: all of them, or after a restore only
    // those the restore made differ from what the host's port holds, which the
    // UI then writes to the port.
    void writeValues (bool restored) noexcept
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, urids.parameterValues);
        lv2_atom_forge_key (&forge, urids.restored);
        lv2_atom_forge_bool (&forge, restored);
        for (uint32_t i = 0; i < numParameters; ++i)
        {
            if (restored && juce::exactlyEqual (heldValues[i], heldValue (parameterTable[i], lastPortValues[i])))
                continue;
            lv2_atom_forge_key (&forge, urids.parameters[i]);
            lv2_atom_forge_float (&forge, heldValues[i]);
        }
        lv2_atom_forge_pop (&forge, &object);
    }

    /*  Frames [start, start + length) of the ports' audio, length at most the
        prepared block length. The processor works on the output ports
        themselves, holding a copy of the input (none is needed when the host
        passes the same buffers), or on a buffer of its own, copied to the
        outputs in channel order after it.
    */
    void processPiece (uint32_t start, uint32_t length, bool onOutputPorts) noexcept
    {
        auto& buffer = onOutputPorts ? outputPortsHoldingInput (start, length) : ownBufferHoldingInput (start, length);

        if (enabledPort == nullptr || *enabledPort > 0.5f)
            processor.processBlockWith (buffer, settings);

        if (onOutputPorts)
            return;

        for (uint32_t ch = 0; ch < lv2ports::numAudioChannels; ++ch)
            if (auto* output = audioOutputs[ch]; output != nullptr)
                std::copy_n (buffer.getReadPointer ((int) ch), length, output + start);
    }

    juce::AudioBuffer<float>& outputPortsHoldingInput (uint32_t start, uint32_t length) noexcept
    {
        for (uint32_t ch = 0; ch < lv2ports::numAudioChannels; ++ch)
        {
            auto* output = audioOutputs[ch] + start;
            if (const auto* input = audioInputs[ch] + start; input != output)
                std::copy_n (input, length, output);
            outputChannels[ch] = output;
        }

        outputPorts.setDataToReferTo (outputChannels.data(), (int) outputChannels.size(), (int) length);
        return outputPorts;
    }

    juce::AudioBuffer<float>& ownBufferHoldingInput (uint32_t start, uint32_t length) noexcept
    {
        ownBuffer.setSize (ownBuffer.getNumChannels(), (int) length, true, false, true);
        for (uint32_t ch = 0; ch < lv2ports::numAudioChannels; ++ch)
        {
            if (const auto* input = audioInputs[ch]; input != nullptr)
                ownBuffer.copyFrom ((int) ch, 0, input + start, (int) length);
            else
                ownBuffer.clear ((int) ch, 0, (int) length);
        }
        return ownBuffer;
    }

    /*  Whether the processor can work on the output ports for a run of numFrames:
        every port connected, each output either its own input's buffer or sharing
        no memory with any input, and no two outputs sharing memory. Copying input
        i to output i then overwrites no input still to be read, and no channel's
        output lands on another's. The whole run is checked, as an output may
        overlap another channel's input further along.

        Otherwise the processor works on its own buffer, copied to the outputs in
        order: with two outputs on one buffer, it holds the second channel's
        output. Each arrangement then gets the plain result whenever the host
        passes one buffer to several ports (as LV2 allows), and for any overlap
        within the prepared block length; a longer run over buffers overlapping
        at different addresses has its pieces read their input as earlier pieces
        left it.

        The answer holds until a port moves or the length changes.
    */
    bool canWorkOnOutputPorts (uint32_t numFrames) noexcept
    {
        const std::array<const float*, 4> buffers { audioInputs[0], audioInputs[1], audioOutputs[0], audioOutputs[1] };
        if (numFrames == checkedLength && buffers == checkedBuffers)
            return checkedOnOutputPorts;

        const auto bytes = (std::uintptr_t) numFrames * sizeof (float);
        const auto sharesMemory = [bytes] (const float* a, const float* b)
        {
            const auto first = reinterpret_cast<std::uintptr_t> (a), second = reinterpret_cast<std::uintptr_t> (b);
            return first < second + bytes && second < first + bytes;
        };
        const auto allowed = [&]
        {
            if (std::find (buffers.begin(), buffers.end(), nullptr) != buffers.end())
                return false;

            for (uint32_t i = 0; i < lv2ports::numAudioChannels; ++i)
            {
                for (uint32_t j = 0; j < lv2ports::numAudioChannels; ++j)
                    if (! (i == j && audioInputs[j] == audioOutputs[i]) && sharesMemory (audioInputs[j], audioOutputs[i]))
                        return false;

                for (uint32_t j = 0; j < i; ++j)
                    if (sharesMemory (audioOutputs[j], audioOutputs[i]))
                        return false;
            }
            return true;
        };

        checkedOnOutputPorts = allowed();
        checkedBuffers = buffers;
        checkedLength = numFrames;
        return checkedOnOutputPorts;
    }

    const JuceObjectsUser juceObjectsUser; // first: destroyed after the processor
    const Lv2Urids urids;
    LV2_URID_Map map = urids.map;
    LV2_Atom_Forge forge {}; // its URIDs mapped once, at instantiation
    const int maxBlockLength;
    LarkspurAudioProcessor processor;

    // What the chain plays, and each parameter's value as the parameter would hold it.
    ChainSettings settings {};
    std::array<float, numParameters> heldValues {};
    std::array<float, numParameters> lastPortValues {};

    // The latest port values, for the parameter objects at the next save or restore.
    std::array<std::atomic<float>, numParameters> portValuesForParameters {};
    std::array<std::atomic<bool>, numParameters> parameterNeedsPortValue {};
    std::atomic<bool> valuesToSend { false }, restoredValuesToSend { false };

    std::array<const float*, lv2ports::numAudioChannels> audioInputs {};
    std::array<float*, lv2ports::numAudioChannels> audioOutputs {};
    std::array<const float*, numParameters> parameterPorts {};
    const LV2_Atom_Sequence* eventInput = nullptr;
    LV2_Atom_Sequence* eventOutput = nullptr;
    float* latencyPort = nullptr;
    const float* enabledPort = nullptr;
    float* gainReductionPort = nullptr;

    juce::AudioBuffer<float> ownBuffer, outputPorts;
    std::array<float*, lv2ports::numAudioChannels> outputChannels {};
    std::array<const float*, 4> checkedBuffers {};
    uint32_t checkedLength = 0;
    bool checkedOnOutputPorts = false;
};

Lv2Plugin& pluginOf (LV2_Handle handle) { return *static_cast<Lv2Plugin*> (handle); }

const LV2_State_Interface stateInterface {
    [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    { return pluginOf (instance).save (store, handle); },
    [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
    { return pluginOf (instance).restore (retrieve, handle); },
};

const LV2_Descriptor descriptor {
    lv2ports::pluginUri,
    [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    { return new Lv2Plugin (sampleRate, features); },
    [] (LV2_Handle instance, uint32_t port, void* data) { pluginOf (instance).connect (port, data); },
    [] (LV2_Handle instance) { pluginOf (instance).activate(); },
    [] (LV2_Handle instance, uint32_t numFrames) { pluginOf (instance).run (numFrames); },
    [] (LV2_Handle) {},
    [] (LV2_Handle instance) { delete &pluginOf (instance); },
    [] (const char* uri) -> const void* { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; },
};
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
