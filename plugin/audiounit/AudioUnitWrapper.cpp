// The plug-in's Audio Unit entry points on systems without Apple's
// frameworks: two exported factories and a small wrapper that turns Audio Unit
// calls into calls on the processor, doing at this boundary what the real
// wrapper does (see AudioUnitApi.h).

#include "AudioUnitApi.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace au;

#define VESPER_EXPORT extern "C" __attribute__ ((visibility ("default")))

// Processors made by open units, for the host test's check that opening a
// unit makes exactly one.
std::atomic<int> processorsAlive { 0 };

// The class-info key under which the processor's state travels.
constexpr const char* pluginStateKey = "jucePluginState";

// JUCE's Audio Unit wrapper numbers a parameter by the hash of its string ID,
// kept positive for hosts that read the ID as signed.
AudioUnitParameterID numericIdFor (const juce::AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    const auto id = withId != nullptr ? withId->getParameterID() : juce::String (parameter.getParameterIndex());
    return (AudioUnitParameterID) id.hashCode() & 0x7fffffffu;
}

juce::AudioChannelSet channelSetFor (UInt32 channels)
{
    if (channels == 1) return juce::AudioChannelSet::mono();
    if (channels == 2) return juce::AudioChannelSet::stereo();
    return juce::AudioChannelSet::discreteChannels ((int) channels);
}

AudioStreamBasicDescription floatFormat (double sampleRate, UInt32 channels)
{
    return { sampleRate, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
             4, 1, 4, channels, 32, 0 };
}

template <typename Value>
OSStatus writeValue (const Value& value, void* outData)
{
    std::memcpy (outData, &value, sizeof (Value));
    return noErr;
}

template <typename Value>
OSStatus writeArray (const std::vector<Value>& values, void* outData)
{
    std::memcpy (outData, values.data(), values.size() * sizeof (Value));
    return noErr;
}

// The value range a host sees: 0 to 1, or 0 to steps - 1 for a discrete
// parameter, which the host then steps through in whole numbers.
float maximumValueOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.isDiscrete() ? (float) (parameter.getNumSteps() - 1) : 1.0f;
}

// The bytes of a stream format that a host must pass; the last field is
// reserved.
constexpr UInt32 requiredFormatSize = offsetof (AudioStreamBasicDescription, mReserved);

class Wrapper
{
public:
    explicit Wrapper (au::AudioComponentInstance componentInstance) : instance (componentInstance)
    {
        // The processor is told, while it is made, which wrapper hosts it.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_AudioUnit;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
        processor.reset (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ++processorsAlive;

        juce::AudioProcessor::BusesLayout defaults;
        for (const auto isInput : { true, false })
            for (int bus = 0; bus < processor->getBusCount (isInput); ++bus)
                (isInput ? defaults.inputBuses : defaults.outputBuses).add (processor->getBus (isInput, bus)->getDefaultLayout());
        processor->setBusesLayout (defaults);

        channelInfo = probeChannelConfigurations();
        inputFormat = floatFormat (sampleRate, (UInt32) processor->getTotalNumInputChannels());
        outputFormat = floatFormat (sampleRate, (UInt32) processor->getTotalNumOutputChannels());

        for (auto* parameter : processor->getParameters())
            parameterList.push_back (numericIdFor (*parameter));
        std::sort (parameterList.begin(), parameterList.end()); // every version hint is 1
    }

    ~Wrapper()
    {
        processor.reset();
        --processorsAlive;
    }

    OSStatus initialize()
    {
        if (initialised)
            return noErr;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSetFor (inputFormat.mChannelsPerFrame));
        layout.outputBuses.add (channelSetFor (outputFormat.mChannelsPerFrame));

        if (! processor->setBusesLayout (layout))
            return kAudioUnitErr_FormatNotSupported;

        prepareProcessor();
        scratch.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()),
                         (int) maximumFrames);
        // Sized here, so that rendering allocates nothing.
        inputList.assign (sizeof (AudioBufferList) + sizeof (AudioBuffer) * (size_t) processor->getTotalNumInputChannels(), 0);
        initialised = true;
        return noErr;
    }

    OSStatus uninitialize()
    {
        if (initialised)
        {
            processor->releaseResources();
            prepared = false;
        }
        initialised = false;
        lastRenderedSampleTime = noRenderedSampleTime;
        return noErr;
    }

    // As the real wrapper does: the processor is prepared if it is not yet,
    // then reset, and the next render is never taken for a repeat.
    OSStatus reset()
    {
        lastRenderedSampleTime = noRenderedSampleTime;
        if (! prepared)
            prepareProcessor();
        processor->reset();
        return noErr;
    }

    // Sets the size only when the property exists in this scope, so that a
    // refused question reads as size 0.
    OSStatus getPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& outSize,
                              bool& outWritable)
    {
        UInt32 size = 0;
        bool writable = false;
        bool globalOnly = true;
        switch (id)
        {
            case kAudioUnitProperty_ClassInfo:            size = sizeof (Dictionary*); writable = true; break;
            case kAudioUnitProperty_ParameterList:        size = (UInt32) (parameterList.size() * sizeof (AudioUnitParameterID)); break;
            case kAudioUnitProperty_Latency:
            case kAudioUnitProperty_TailTime:             size = sizeof (Float64); break;
            case kAudioUnitProperty_SupportedNumChannels: size = (UInt32) (channelInfo.size() * sizeof (AUChannelInfo)); break;
            case kAudioUnitProperty_MaximumFramesPerSlice: size = sizeof (UInt32); writable = true; break;
            case kAudioUnitProperty_FactoryPresets:       size = sizeof (AUPreset) * (UInt32) processor->getNumPrograms(); break;
            case kAudioUnitProperty_SampleRate:           size = sizeof (Float64); writable = ! initialised; globalOnly = false; break;
            case kAudioUnitProperty_StreamFormat:         size = sizeof (AudioStreamBasicDescription); writable = ! initialised; globalOnly = false; break;
            case kAudioUnitProperty_ElementCount:         size = sizeof (UInt32); globalOnly = false; break;
            case kAudioUnitProperty_SetRenderCallback:
                if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Global)
                    return kAudioUnitErr_InvalidScope;
                size = sizeof (AURenderCallbackStruct);
                writable = true;
                globalOnly = false;
                break;
            default: return kAudioUnitErr_InvalidProperty;
        }
        if (globalOnly && scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // Every scope here has element 0 alone; the parameter list and the
        // element count are answered whatever the element.
        if (element != 0 && id != kAudioUnitProperty_ParameterList && id != kAudioUnitProperty_ElementCount)
            return kAudioUnitErr_InvalidElement;
        outSize = size;
        outWritable = writable;
        return noErr;
    }

    // outData holds at least the size getPropertyInfo gave.
    OSStatus getProperty (AudioUnitPropertyID id, AudioUnitScope scope, void* outData)
    {
        switch (id)
        {
            case kAudioUnitProperty_ClassInfo:            return writeValue (saveState(), outData);
            case kAudioUnitProperty_SampleRate:           return writeValue (sampleRate, outData);
            case kAudioUnitProperty_ParameterList:        return writeArray (parameterList, outData);
            case kAudioUnitProperty_Latency:              return writeValue ((Float64) processor->getLatencySamples() / sampleRate, outData);
            case kAudioUnitProperty_TailTime:             return writeValue ((Float64) processor->getTailLengthSeconds(), outData);
            case kAudioUnitProperty_SupportedNumChannels: return writeArray (channelInfo, outData);
            case kAudioUnitProperty_MaximumFramesPerSlice: return writeValue (maximumFrames, outData);
            case kAudioUnitProperty_FactoryPresets:       return writeArray (factoryPresets(), outData);
            case kAudioUnitProperty_SetRenderCallback:    return writeValue (inputCallback, outData);
            case kAudioUnitProperty_StreamFormat:
                // The global format is another name for the output's.
                return writeValue (scope == kAudioUnitScope_Input ? inputFormat : outputFormat, outData);
            case kAudioUnitProperty_ElementCount:
                // One input and one output bus, the global element, no groups.
                if (scope > kAudioUnitScope_Group)
                    return kAudioUnitErr_InvalidScope;
                return writeValue ((UInt32) (scope == kAudioUnitScope_Group ? 0 : 1), outData);
            default: return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus setProperty (AudioUnitPropertyID id, AudioUnitScope scope, const void* inData, UInt32 size)
    {
        switch (id)
        {
            case kAudioUnitProperty_ClassInfo:
            {
                if (size != sizeof (Dictionary*)) return kAudioUnitErr_InvalidPropertyValue;
                if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
                const auto* info = *static_cast<const Dictionary* const*> (inData);
                return info != nullptr ? restoreState (*info) : kAudioUnitErr_InvalidPropertyValue;
            }

            case kAudioUnitProperty_SampleRate:
            {
                if (size != sizeof (Float64)) return kAudioUnitErr_InvalidPropertyValue;
                Float64 rate;
                std::memcpy (&rate, inData, sizeof rate);
                if (juce::exactlyEqual (rate, sampleRate)) return noErr;
                if (initialised) return kAudioUnitErr_PropertyNotWritable;
                sampleRate = inputFormat.mSampleRate = outputFormat.mSampleRate = rate;
                propertyChanged (kAudioUnitProperty_StreamFormat, scope, 0);
                return noErr;
            }

            case kAudioUnitProperty_MaximumFramesPerSlice:
            {
                if (size != sizeof (UInt32)) return kAudioUnitErr_InvalidPropertyValue;
                if (initialised) return kAudioUnitErr_Initialized;
                UInt32 frames;
                std::memcpy (&frames, inData, sizeof frames);
                if (frames == maximumFrames) return noErr;
                maximumFrames = frames;
                propertyChanged (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
                return noErr;
            }

            case kAudioUnitProperty_StreamFormat:
            {
                if (size < requiredFormatSize) return kAudioUnitErr_InvalidPropertyValue;
                AudioStreamBasicDescription format {};
                std::memcpy (&format, inData, requiredFormatSize);
                if (format.mFormatID != kAudioFormatLinearPCM || (format.mFormatFlags & kAudioFormatFlagIsFloat) == 0
                    || format.mBitsPerChannel != 32 || format.mChannelsPerFrame == 0)
                    return kAudioUnitErr_FormatNotSupported;
                auto* current = scope == kAudioUnitScope_Input ? &inputFormat : scope == kAudioUnitScope_Output ? &outputFormat : nullptr;
                if (current == nullptr) return kAudioUnitErr_InvalidScope;
                if (std::memcmp (current, &format, sizeof format) == 0) return noErr;
                if (initialised) return kAudioUnitErr_PropertyNotWritable;
                *current = format;
                sampleRate = format.mSampleRate;
                propertyChanged (kAudioUnitProperty_StreamFormat, scope, 0);
                return noErr;
            }

            case kAudioUnitProperty_SetRenderCallback:
                if (size < sizeof (AURenderCallbackStruct)) return kAudioUnitErr_InvalidPropertyValue;
                std::memcpy (&inputCallback, inData, sizeof inputCallback);
                propertyChanged (kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0);
                return noErr;

            case kAudioUnitProperty_ElementCount:
                // The buses are fixed: one in, one out.
                return size != sizeof (UInt32) ? kAudioUnitErr_InvalidPropertyValue : kAudioUnitErr_PropertyNotWritable;

            default:
                return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus getParameter (AudioUnitParameterID id, AudioUnitParameterValue& outValue)
    {
        if (auto* parameter = findParameter (id))
        {
            outValue = parameter->getValue() * maximumValueOf (*parameter);
            return noErr;
        }
        const auto other = otherParameters.find (id);
        if (other == otherParameters.end())
            return kAudioUnitErr_InvalidParameter;
        outValue = other->second;
        return noErr;
    }

    // An ID the processor does not know is kept, as the SDK keeps it, while
    // the unit is uninitialised, and ignored after.
    OSStatus setParameter (AudioUnitParameterID id, AudioUnitParameterValue value)
    {
        if (! std::isfinite (value))
            return kAudioUnitErr_InvalidParameterValue;

        if (auto* parameter = findParameter (id))
        {
            const auto normalised = value / maximumValueOf (*parameter);
            if (! juce::approximatelyEqual (normalised, parameter->getValue()))
                parameter->setValueNotifyingHost (normalised);
        }
        else if (const auto other = otherParameters.find (id); other != otherParameters.end())
            other->second = value;
        else if (! initialised)
            otherParameters.emplace (id, value);
        return noErr;
    }

    OSStatus addPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData)
    {
        propertyListeners.push_back ({ id, proc, userData });
        return noErr;
    }

    // Without user data, every listener with this procedure goes.
    OSStatus removePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, const void* const* userData)
    {
        std::erase_if (propertyListeners, [&] (const PropertyListener& listener)
                       { return listener.id == id && listener.proc == proc && (userData == nullptr || listener.userData == *userData); });
        return noErr;
    }

    OSStatus addRenderNotify (AURenderCallback proc, void* userData)
    {
        if (proc == nullptr)
            return kAudio_ParamError;

        RenderNotification* freeSlot = nullptr;
        for (auto& slot : renderNotifications)
        {
            const auto slotProc = slot.proc.load();
            if (slotProc == proc && slot.userData.load() == userData)
                return noErr; // already registered
            if (slotProc == nullptr && freeSlot == nullptr)
                freeSlot = &slot;
        }
        if (freeSlot == nullptr)
            return kAudio_ParamError; // the fixed table is full
        freeSlot->userData.store (userData);
        freeSlot->proc.store (proc);
        return noErr;
    }

    OSStatus removeRenderNotify (AURenderCallback proc, void* userData)
    {
        for (auto& slot : renderNotifications)
            if (slot.proc.load() == proc && slot.userData.load() == userData)
                slot.proc.store (nullptr);
        return noErr;
    }

    OSStatus render (AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                     AudioBufferList* ioData)
    {
        if (timeStamp == nullptr || ioData == nullptr)
            return kAudio_ParamError;
        AudioUnitRenderActionFlags noFlags = 0;
        auto& actionFlags = flags != nullptr ? *flags : noFlags;

        if (! initialised)
            return kAudioUnitErr_Uninitialized;
        if (frames > maximumFrames)
            return kAudioUnitErr_TooManyFramesToProcess;
        if (bus != 0)
            return kAudioUnitErr_InvalidElement;
        if ((int) ioData->mNumberBuffers != processor->getTotalNumOutputChannels())
            return kAudio_ParamError;

        const auto bytes = frames * (UInt32) sizeof (float);
        for (UInt32 ch = 0; ch < ioData->mNumberBuffers; ++ch)
        {
            auto& out = ioData->mBuffers[ch];
            if (out.mData != nullptr && out.mDataByteSize < bytes)
                return kAudio_ParamError;
        }

        notifyRender (actionFlags | kAudioUnitRenderAction_PreRender, timeStamp, bus, frames, ioData);
        // A second call for the same sample time is a repeat: nothing is pulled
        // or processed, and a caller's buffers are left as they are.
        if (! juce::exactlyEqual (timeStamp->mSampleTime, lastRenderedSampleTime))
        {
            lastRenderedSampleTime = timeStamp->mSampleTime;
            process (actionFlags, timeStamp, frames, *ioData);
        }
        for (UInt32 ch = 0; ch < ioData->mNumberBuffers; ++ch)
        {
            auto& out = ioData->mBuffers[ch];
            if (out.mData == nullptr)
                out.mData = scratch.getWritePointer ((int) ch);
            out.mDataByteSize = bytes;
            out.mNumberChannels = 1;
        }
        notifyRender (actionFlags | kAudioUnitRenderAction_PostRender, timeStamp, bus, frames, ioData);
        return noErr;
    }

private:
    // Pulls the input into our own buffers and processes it in place; input
    // that cannot be pulled counts as silence, as in the real wrapper.
    void process (AudioUnitRenderActionFlags& flags, const AudioTimeStamp* timeStamp, UInt32 frames, AudioBufferList& ioData)
    {
        const auto numInputs = processor->getTotalNumInputChannels();
        auto* input = reinterpret_cast<AudioBufferList*> (inputList.data());
        input->mNumberBuffers = (UInt32) numInputs;
        for (int ch = 0; ch < numInputs; ++ch)
            input->mBuffers[ch] = { 1, frames * (UInt32) sizeof (float), scratch.getWritePointer (ch) };

        const auto pulled = inputCallback.inputProc != nullptr
                         && inputCallback.inputProc (inputCallback.inputProcRefCon, &flags, timeStamp, 0, frames, input) == noErr;

        for (int ch = 0; ch < numInputs; ++ch)
        {
            if (! pulled)
                scratch.clear (ch, 0, (int) frames);
            else if (input->mBuffers[ch].mData != scratch.getWritePointer (ch))
                std::memcpy (scratch.getWritePointer (ch), input->mBuffers[ch].mData, frames * sizeof (float));
        }

        juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), (int) frames);
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);

        for (UInt32 ch = 0; ch < ioData.mNumberBuffers; ++ch)
            if (auto* out = ioData.mBuffers[ch].mData)
                std::memcpy (out, scratch.getReadPointer ((int) ch), frames * sizeof (float));
    }

    // One flags word is handed to every notification in turn. A slot's
    // procedure is read again after its user data: a slot rewritten between
    // the two reads is skipped rather than called with a stranger's data.
    void notifyRender (AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                       AudioBufferList* ioData)
    {
        for (auto& slot : renderNotifications)
        {
            const auto proc = slot.proc.load();
            if (proc == nullptr)
                continue;
            auto* const userData = slot.userData.load();
            if (slot.proc.load() == proc)
                proc (userData, &flags, timeStamp, bus, frames, ioData);
        }
    }

    // Listeners may add or remove listeners while being told.
    void propertyChanged (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
    {
        const auto listeners = propertyListeners;
        for (const auto& listener : listeners)
            if (listener.id == id)
                listener.proc (listener.userData, instance, id, scope, element);
    }

    void prepareProcessor()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, (int) maximumFrames);
        processor->prepareToPlay (sampleRate, (int) maximumFrames);
        prepared = true;
    }

    std::vector<AUChannelInfo> probeChannelConfigurations() const
    {
        std::vector<AUChannelInfo> found;
        for (int ins = 1; ins <= 16; ++ins)
            for (int outs = 1; outs <= 16; ++outs)
            {
                bool accepted = false;
                for (const auto& inSet : juce::AudioChannelSet::channelSetsWithNumberOfChannels (ins))
                    for (const auto& outSet : juce::AudioChannelSet::channelSetsWithNumberOfChannels (outs))
                    {
                        juce::AudioProcessor::BusesLayout layout;
                        layout.inputBuses.add (inSet);
                        layout.outputBuses.add (outSet);
                        accepted = accepted || processor->checkBusesLayoutSupported (layout);
                    }
                if (accepted)
                    found.push_back ({ (std::int16_t) ins, (std::int16_t) outs });
            }
        return found;
    }

    std::vector<AUPreset> factoryPresets()
    {
        std::vector<AUPreset> presets;
        for (int i = 0; i < processor->getNumPrograms(); ++i)
        {
            AUPreset preset {};
            preset.presetNumber = i;
            auto name = processor->getProgramName (i);
            if (name.isEmpty())
                name = untitled;
            name.copyToUTF8 (preset.presetName, sizeof (preset.presetName));
            presets.push_back (preset);
        }
        return presets;
    }

    // The caller owns the returned dictionary. Its version is that of the
    // dictionary's layout, which restoring insists on, not the plug-in's.
    Dictionary* saveState()
    {
        auto* info = new Dictionary();
        info->numbers["version"] = classInfoVersion;
        info->numbers["type"] = 0x61756678; // 'aufx', an effect
        info->numbers["subtype"] = JucePlugin_PluginCode;
        info->numbers["manufacturer"] = JucePlugin_ManufacturerCode;
        info->strings["name"] = presetName;
        info->data["data"] = {}; // the SDK's parameter data; our state is in the blob

        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        if (blob.getSize() > 0)
            info->data[pluginStateKey].assign (static_cast<const std::uint8_t*> (blob.getData()),
                                               static_cast<const std::uint8_t*> (blob.getData()) + blob.getSize());
        return info;
    }

    // A dictionary for another unit or another layout is refused whole. The
    // SDK accepts only version 0; the real wrapper reads version 1, which
    // JUCE's version 3 Audio Units write, as 0. The type is not checked, so
    // that an effect's state also fits its other kinds. Parameter values come
    // from the blob alone: the SDK's own parameter data is not applied.
    OSStatus restoreState (const Dictionary& info)
    {
        const auto number = [&info] (const char* key) -> std::optional<std::int64_t>
        {
            const auto found = info.numbers.find (key);
            return found != info.numbers.end() ? std::optional (found->second) : std::nullopt;
        };
        const auto version = number ("version");
        const auto subtype = number ("subtype");
        const auto manufacturer = number ("manufacturer");

        if (info.numbers.count ("part") + info.data.count ("part") + info.strings.count ("part") != 0
            || ! version || (*version != classInfoVersion && *version != 1)
            || ! subtype || (UInt32) *subtype != (UInt32) JucePlugin_PluginCode
            || ! manufacturer || (UInt32) *manufacturer != (UInt32) JucePlugin_ManufacturerCode)
            return kAudioUnitErr_InvalidPropertyValue;

        const auto name = info.strings.find ("name");
        presetName = name != info.strings.end() ? name->second : untitled;
        propertyChanged (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);

        if (const auto found = info.data.find (pluginStateKey); found != info.data.end() && ! found->second.empty())
            processor->setStateInformation (found->second.data(), (int) found->second.size());
        return noErr;
    }

    juce::AudioProcessorParameter* findParameter (AudioUnitParameterID id)
    {
        for (auto* parameter : processor->getParameters())
            if (numericIdFor (*parameter) == id)
                return parameter;
        return nullptr;
    }

    struct PropertyListener
    {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };

    struct RenderNotification
    {
        std::atomic<AURenderCallback> proc { nullptr };
        std::atomic<void*> userData { nullptr };
    };

    static constexpr std::int64_t classInfoVersion = 0;
    static constexpr const char* untitled = "Untitled";
    static constexpr Float64 noRenderedSampleTime = std::numeric_limits<Float64>::lowest();

    juce::ScopedJuceInitialiser_GUI juceInitialiser; // kept alive while any unit is open
    au::AudioComponentInstance instance;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<AUChannelInfo> channelInfo;
    std::vector<AudioUnitParameterID> parameterList;
    std::map<AudioUnitParameterID, AudioUnitParameterValue> otherParameters; // IDs a host set that the processor lacks
    AudioStreamBasicDescription inputFormat {}, outputFormat {};
    Float64 sampleRate = 44100.0;
    UInt32 maximumFrames = 1156;
    AURenderCallbackStruct inputCallback {};
    juce::AudioBuffer<float> scratch;
    std::vector<std::uint8_t> inputList; // an AudioBufferList for the pulled input
    Float64 lastRenderedSampleTime = noRenderedSampleTime;
    std::string presetName = untitled;
    std::vector<PropertyListener> propertyListeners;
    std::array<RenderNotification, 16> renderNotifications; // fixed, so that rendering reads it without locks
    bool initialised = false, prepared = false;
};

// One block per factory call: the interface the host calls through, the
// construct and destruct hooks, two null words, then room for the wrapper.
struct FactoryBlock
{
    AudioComponentPlugInInterface interface;
    void (*construct) (FactoryBlock*, au::AudioComponentInstance);
    void (*destruct) (FactoryBlock*);
    void* unused[2];
    alignas (Wrapper) unsigned char storage[sizeof (Wrapper)];
    Wrapper* wrapper;
};

Wrapper& wrapperOf (void* self) { return *static_cast<FactoryBlock*> (self)->wrapper; }

OSStatus open (void* self, au::AudioComponentInstance instance)
{
    auto* block = static_cast<FactoryBlock*> (self);
    block->construct (block, instance);
    return noErr;
}

OSStatus close (void* self)
{
    auto* block = static_cast<FactoryBlock*> (self);
    block->destruct (block);
    std::free (block);
    return noErr;
}

OSStatus initializeMethod (void* self) { return wrapperOf (self).initialize(); }
OSStatus uninitializeMethod (void* self) { return wrapperOf (self).uninitialize(); }
OSStatus getPropertyInfoMethod (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                UInt32* outSize, bool* outWritable)
{
    UInt32 size = 0;
    bool writable = false;
    const auto status = wrapperOf (self).getPropertyInfo (id, scope, element, size, writable);
    if (outSize != nullptr) *outSize = size;
    if (outWritable != nullptr) *outWritable = writable;
    return status;
}
// Without a buffer the host is told the size; a buffer smaller than the
// property gets as much of it as fits.
OSStatus getPropertyMethod (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            void* outData, UInt32* ioSize)
{
    if (ioSize == nullptr)
        return kAudio_ParamError;

    auto& wrapper = wrapperOf (self);
    UInt32 size = 0;
    bool writable = false;
    const auto info = wrapper.getPropertyInfo (id, scope, element, size, writable);
    if (outData == nullptr)
    {
        *ioSize = size;
        return info;
    }
    if (*ioSize == 0)
        return kAudio_ParamError;
    if (info != noErr)
        return info;

    if (*ioSize >= size)
    {
        const auto status = wrapper.getProperty (id, scope, outData);
        *ioSize = status == noErr ? size : 0;
        return status;
    }
    std::vector<std::uint8_t> whole (size);
    const auto status = wrapper.getProperty (id, scope, whole.data());
    if (status == noErr)
        std::memcpy (outData, whole.data(), *ioSize);
    else
        *ioSize = 0;
    return status;
}
// A null value with size 0 asks to remove the property's value, which none
// of ours allows.
OSStatus setPropertyMethod (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            const void* inData, UInt32 size)
{
    if (inData == nullptr && size == 0)
        return kAudioUnitErr_InvalidPropertyValue;
    if (inData == nullptr || size == 0)
        return kAudio_ParamError;
    return element != 0 ? kAudioUnitErr_InvalidElement : wrapperOf (self).setProperty (id, scope, inData, size);
}
OSStatus addPropertyListenerMethod (void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData)
{
    return wrapperOf (self).addPropertyListener (id, proc, userData);
}
OSStatus removePropertyListenerMethod (void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc)
{
    return wrapperOf (self).removePropertyListener (id, proc, nullptr);
}
OSStatus removePropertyListenerWithUserDataMethod (void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                                   void* userData)
{
    return wrapperOf (self).removePropertyListener (id, proc, &userData);
}
OSStatus addRenderNotifyMethod (void* self, AURenderCallback proc, void* userData)
{
    return wrapperOf (self).addRenderNotify (proc, userData);
}
OSStatus removeRenderNotifyMethod (void* self, AURenderCallback proc, void* userData)
{
    return wrapperOf (self).removeRenderNotify (proc, userData);
}
OSStatus getParameterMethod (void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue* outValue)
{
    return outValue == nullptr ? kAudio_ParamError : wrapperOf (self).getParameter (id, *outValue);
}
OSStatus setParameterMethod (void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue value, UInt32)
{
    return wrapperOf (self).setParameter (id, value);
}
OSStatus resetMethod (void* self, AudioUnitScope, AudioUnitElement) { return wrapperOf (self).reset(); }
OSStatus renderMethod (void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                       UInt32 frames, AudioBufferList* ioData)
{
    return wrapperOf (self).render (flags, timeStamp, bus, frames, ioData);
}
OSStatus acceptedAndIgnored (void*) { return noErr; } // parameter scheduling

// The selector table of an effect unit: the basic selectors, nothing for
// instruments or MIDI.
AudioComponentMethod lookup (SInt16 selector)
{
    switch (selector)
    {
        case kAudioUnitInitializeSelect:        return reinterpret_cast<AudioComponentMethod> (&initializeMethod);
        case kAudioUnitUninitializeSelect:      return reinterpret_cast<AudioComponentMethod> (&uninitializeMethod);
        case kAudioUnitGetPropertyInfoSelect:   return reinterpret_cast<AudioComponentMethod> (&getPropertyInfoMethod);
        case kAudioUnitGetPropertySelect:       return reinterpret_cast<AudioComponentMethod> (&getPropertyMethod);
        case kAudioUnitSetPropertySelect:       return reinterpret_cast<AudioComponentMethod> (&setPropertyMethod);
        case kAudioUnitGetParameterSelect:      return reinterpret_cast<AudioComponentMethod> (&getParameterMethod);
        case kAudioUnitSetParameterSelect:      return reinterpret_cast<AudioComponentMethod> (&setParameterMethod);
        case kAudioUnitResetSelect:             return reinterpret_cast<AudioComponentMethod> (&resetMethod);
        case kAudioUnitAddPropertyListenerSelect:    return reinterpret_cast<AudioComponentMethod> (&addPropertyListenerMethod);
        case kAudioUnitRemovePropertyListenerSelect: return reinterpret_cast<AudioComponentMethod> (&removePropertyListenerMethod);
        case kAudioUnitRenderSelect:            return reinterpret_cast<AudioComponentMethod> (&renderMethod);
        case kAudioUnitAddRenderNotifySelect:   return reinterpret_cast<AudioComponentMethod> (&addRenderNotifyMethod);
        case kAudioUnitRemoveRenderNotifySelect: return reinterpret_cast<AudioComponentMethod> (&removeRenderNotifyMethod);
        case kAudioUnitScheduleParametersSelect: return reinterpret_cast<AudioComponentMethod> (&acceptedAndIgnored);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return reinterpret_cast<AudioComponentMethod> (&removePropertyListenerWithUserDataMethod);
        default:
            return nullptr;
    }
}

AudioComponentPlugInInterface* makeFactoryBlock()
{
    auto* block = static_cast<FactoryBlock*> (std::malloc (sizeof (FactoryBlock)));
    if (block == nullptr)
        return nullptr;

    block->interface = { &open, &close, &lookup, nullptr };
    block->construct = [] (FactoryBlock* b, au::AudioComponentInstance instance) { b->wrapper = new (b->storage) Wrapper (instance); };
    block->destruct = [] (FactoryBlock* b) { b->wrapper->~Wrapper(); };
    block->unused[0] = block->unused[1] = nullptr;
    block->wrapper = nullptr;
    return &block->interface;
}
} // namespace

// Named as JUCE's Audio Unit wrapper names its entry point: the target's
// AU_EXPORT_PREFIX followed by "Factory".
#define VESPER_AU_ENTRY_POINT JUCE_CONCAT (JucePlugin_AUExportPrefix, Factory)

VESPER_EXPORT AudioComponentPlugInInterface* VESPER_AU_ENTRY_POINT (const AudioComponentDescription*)
{
    return makeFactoryBlock();
}

VESPER_EXPORT AudioComponentPlugInInterface* JuceAUFactory (const AudioComponentDescription*)
{
    return makeFactoryBlock();
}

VESPER_EXPORT int VesperAUProcessorsAlive()
{
    return processorsAlive.load();
}
