// The plug-in's Audio Unit entry points on systems without Apple's
// frameworks: two exported factories and a small wrapper that turns Audio Unit
// calls into calls on the processor, doing at this boundary what the real
// wrapper does (see AudioUnitApi.h).

#include "AudioUnitApi.h"
#include "PluginProcessor.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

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
OSStatus writeValue (const Value& value, void* outData, UInt32* ioDataSize)
{
    if (outData == nullptr || ioDataSize == nullptr || *ioDataSize < sizeof (Value))
        return kAudio_ParamError;
    std::memcpy (outData, &value, sizeof (Value));
    *ioDataSize = sizeof (Value);
    return noErr;
}

template <typename Value>
OSStatus writeArray (const std::vector<Value>& values, void* outData, UInt32* ioDataSize)
{
    const auto bytes = (UInt32) (values.size() * sizeof (Value));
    if (outData == nullptr || ioDataSize == nullptr || *ioDataSize < bytes)
        return kAudio_ParamError;
    std::memcpy (outData, values.data(), bytes);
    *ioDataSize = bytes;
    return noErr;
}

class Wrapper
{
public:
    Wrapper()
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
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSetFor (inputFormat.mChannelsPerFrame));
        layout.outputBuses.add (channelSetFor (outputFormat.mChannelsPerFrame));

        if (! processor->setBusesLayout (layout))
            return kAudioUnitErr_FormatNotSupported;

        processor->setRateAndBufferSizeDetails (sampleRate, (int) maximumFrames);
        processor->prepareToPlay (sampleRate, (int) maximumFrames);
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
            processor->releaseResources();
        initialised = false;
        return noErr;
    }

    OSStatus getPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, UInt32* outSize, bool* outWritable)
    {
        UInt32 size = 0;
        bool writable = false;
        switch (id)
        {
            case kAudioUnitProperty_ClassInfo:            size = sizeof (Dictionary*); writable = true; break;
            case kAudioUnitProperty_SampleRate:           size = sizeof (Float64); writable = true; break;
            case kAudioUnitProperty_ParameterList:        size = (UInt32) (parameterList.size() * sizeof (AudioUnitParameterID)); break;
            case kAudioUnitProperty_StreamFormat:         size = sizeof (AudioStreamBasicDescription); writable = true; break;
            case kAudioUnitProperty_Latency:
            case kAudioUnitProperty_TailTime:             size = sizeof (Float64); break;
            case kAudioUnitProperty_SupportedNumChannels: size = (UInt32) (channelInfo.size() * sizeof (AUChannelInfo)); break;
            case kAudioUnitProperty_MaximumFramesPerSlice: size = sizeof (UInt32); writable = true; break;
            case kAudioUnitProperty_SetRenderCallback:    size = sizeof (AURenderCallbackStruct); writable = true; break;
            case kAudioUnitProperty_FactoryPresets:       size = sizeof (AUPreset) * (UInt32) processor->getNumPrograms(); break;
            default: return kAudioUnitErr_InvalidProperty;
        }
        if (id == kAudioUnitProperty_StreamFormat && scope == kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (outSize != nullptr) *outSize = size;
        if (outWritable != nullptr) *outWritable = writable;
        return noErr;
    }

    OSStatus getProperty (AudioUnitPropertyID id, AudioUnitScope scope, void* outData, UInt32* ioSize)
    {
        switch (id)
        {
            case kAudioUnitProperty_ClassInfo:            return writeValue (saveState(), outData, ioSize);
            case kAudioUnitProperty_SampleRate:           return writeValue (sampleRate, outData, ioSize);
            case kAudioUnitProperty_ParameterList:        return writeArray (parameterList, outData, ioSize);
            case kAudioUnitProperty_Latency:              return writeValue ((Float64) processor->getLatencySamples() / sampleRate, outData, ioSize);
            case kAudioUnitProperty_TailTime:             return writeValue ((Float64) processor->getTailLengthSeconds(), outData, ioSize);
            case kAudioUnitProperty_SupportedNumChannels: return writeArray (channelInfo, outData, ioSize);
            case kAudioUnitProperty_MaximumFramesPerSlice: return writeValue (maximumFrames, outData, ioSize);
            case kAudioUnitProperty_FactoryPresets:       return writeArray (factoryPresets(), outData, ioSize);
            case kAudioUnitProperty_StreamFormat:
                if (scope == kAudioUnitScope_Input)  return writeValue (inputFormat, outData, ioSize);
                if (scope == kAudioUnitScope_Output) return writeValue (outputFormat, outData, ioSize);
                return kAudioUnitErr_InvalidScope;
            default: return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus setProperty (AudioUnitPropertyID id, AudioUnitScope scope, const void* inData, UInt32 size)
    {
        if (inData == nullptr)
            return kAudio_ParamError;

        switch (id)
        {
            case kAudioUnitProperty_ClassInfo:
                if (size != sizeof (Dictionary*)) return kAudio_ParamError;
                return restoreState (**static_cast<const Dictionary* const*> (inData));

            case kAudioUnitProperty_SampleRate:
                if (size != sizeof (Float64) || initialised) return initialised ? kAudioUnitErr_PropertyNotWritable : kAudio_ParamError;
                std::memcpy (&sampleRate, inData, sizeof (Float64));
                inputFormat.mSampleRate = outputFormat.mSampleRate = sampleRate;
                return noErr;

            case kAudioUnitProperty_MaximumFramesPerSlice:
                if (size != sizeof (UInt32) || initialised) return initialised ? kAudioUnitErr_PropertyNotWritable : kAudio_ParamError;
                std::memcpy (&maximumFrames, inData, sizeof (UInt32));
                return noErr;

            case kAudioUnitProperty_StreamFormat:
            {
                if (size != sizeof (AudioStreamBasicDescription)) return kAudio_ParamError;
                if (initialised) return kAudioUnitErr_PropertyNotWritable;
                AudioStreamBasicDescription format;
                std::memcpy (&format, inData, sizeof format);
                if (format.mFormatID != kAudioFormatLinearPCM || (format.mFormatFlags & kAudioFormatFlagIsFloat) == 0
                    || format.mBitsPerChannel != 32 || format.mChannelsPerFrame == 0)
                    return kAudioUnitErr_FormatNotSupported;
                if (scope == kAudioUnitScope_Input)       inputFormat = format;
                else if (scope == kAudioUnitScope_Output) outputFormat = format;
                else                                      return kAudioUnitErr_InvalidScope;
                sampleRate = format.mSampleRate;
                return noErr;
            }

            case kAudioUnitProperty_SetRenderCallback:
                if (size != sizeof (AURenderCallbackStruct) || scope != kAudioUnitScope_Input) return kAudio_ParamError;
                std::memcpy (&inputCallback, inData, sizeof inputCallback);
                return noErr;

            default:
                return kAudioUnitErr_InvalidProperty;
        }
    }

    OSStatus getParameter (AudioUnitParameterID id, AudioUnitParameterValue* outValue)
    {
        auto* parameter = findParameter (id);
        if (parameter == nullptr || outValue == nullptr)
            return kAudioUnitErr_InvalidParameter;
        *outValue = parameter->convertFrom0to1 (parameter->getValue());
        return noErr;
    }

    OSStatus setParameter (AudioUnitParameterID id, AudioUnitParameterValue value)
    {
        auto* parameter = findParameter (id);
        if (parameter == nullptr)
            return kAudioUnitErr_InvalidParameter;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return noErr;
    }

    OSStatus render (AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 frames, AudioBufferList* ioData)
    {
        if (! initialised)
            return kAudioUnitErr_Uninitialized;
        if (frames > maximumFrames)
            return kAudioUnitErr_TooManyFramesToProcess;
        if (inputCallback.inputProc == nullptr)
            return kAudioUnitErr_NoConnection;

        const auto numInputs = processor->getTotalNumInputChannels();
        const auto numOutputs = processor->getTotalNumOutputChannels();
        if (ioData == nullptr || (int) ioData->mNumberBuffers != numOutputs)
            return kAudio_ParamError;

        // Pull the input into our own buffers, then process in place.
        auto* input = reinterpret_cast<AudioBufferList*> (inputList.data());
        input->mNumberBuffers = (UInt32) numInputs;
        for (int ch = 0; ch < numInputs; ++ch)
            input->mBuffers[ch] = { 1, frames * 4, scratch.getWritePointer (ch) };

        if (const auto status = inputCallback.inputProc (inputCallback.inputProcRefCon, flags, timeStamp, 0, frames, input); status != noErr)
            return status;

        for (int ch = 0; ch < numInputs; ++ch)
            if (input->mBuffers[ch].mData != scratch.getWritePointer (ch))
                std::memcpy (scratch.getWritePointer (ch), input->mBuffers[ch].mData, frames * sizeof (float));

        juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), (int) frames);
        juce::MidiBuffer midi;
        processor->processBlock (block, midi);

        for (int ch = 0; ch < numOutputs; ++ch)
        {
            auto& out = ioData->mBuffers[ch];
            if (out.mData == nullptr)
                out.mData = scratch.getWritePointer (ch);
            else
                std::memcpy (out.mData, scratch.getReadPointer (ch), frames * sizeof (float));
            out.mDataByteSize = frames * 4;
            out.mNumberChannels = 1;
        }
        return noErr;
    }

private:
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
                name = "Untitled";
            name.copyToUTF8 (preset.presetName, sizeof (preset.presetName));
            presets.push_back (preset);
        }
        return presets;
    }

    // The caller owns the returned dictionary.
    Dictionary* saveState()
    {
        auto* info = new Dictionary();
        info->numbers["version"] = JucePlugin_VersionCode;
        info->numbers["type"] = 0x61756678; // 'aufx', an effect
        info->numbers["subtype"] = JucePlugin_PluginCode;
        info->numbers["manufacturer"] = JucePlugin_ManufacturerCode;
        info->strings["name"] = "Untitled";
        info->data["data"] = {}; // the SDK's parameter data; our state is in the blob

        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        if (blob.getSize() > 0)
            info->data[pluginStateKey].assign (static_cast<const std::uint8_t*> (blob.getData()),
                                               static_cast<const std::uint8_t*> (blob.getData()) + blob.getSize());
        return info;
    }

    // Parameter values come from the blob alone: other entries, the SDK's own
    // parameter data among them, are not applied.
    OSStatus restoreState (const Dictionary& info)
    {
        if (const auto found = info.data.find (pluginStateKey); found != info.data.end() && ! found->second.empty())
            processor->setStateInformation (found->second.data(), (int) found->second.size());
        return noErr;
    }

    juce::RangedAudioParameter* findParameter (AudioUnitParameterID id)
    {
        for (auto* parameter : processor->getParameters())
            if (numericIdFor (*parameter) == id)
                return dynamic_cast<juce::RangedAudioParameter*> (parameter);
        return nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser; // kept alive while any unit is open
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<AUChannelInfo> channelInfo;
    std::vector<AudioUnitParameterID> parameterList;
    AudioStreamBasicDescription inputFormat {}, outputFormat {};
    Float64 sampleRate = 44100.0;
    UInt32 maximumFrames = 1156;
    AURenderCallbackStruct inputCallback {};
    juce::AudioBuffer<float> scratch;
    std::vector<std::uint8_t> inputList; // an AudioBufferList for the pulled input
    bool initialised = false;
};

// One block per factory call: the interface the host calls through, the
// construct and destruct hooks, two null words, then room for the wrapper.
struct FactoryBlock
{
    AudioComponentPlugInInterface interface;
    void (*construct) (FactoryBlock*);
    void (*destruct) (FactoryBlock*);
    void* unused[2];
    alignas (Wrapper) unsigned char storage[sizeof (Wrapper)];
    Wrapper* wrapper;
};

Wrapper& wrapperOf (void* self) { return *static_cast<FactoryBlock*> (self)->wrapper; }

OSStatus open (void* self, au::AudioComponentInstance)
{
    auto* block = static_cast<FactoryBlock*> (self);
    block->construct (block);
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
    return element != 0 ? kAudioUnitErr_InvalidElement : wrapperOf (self).getPropertyInfo (id, scope, outSize, outWritable);
}
OSStatus getPropertyMethod (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            void* outData, UInt32* ioSize)
{
    return element != 0 ? kAudioUnitErr_InvalidElement : wrapperOf (self).getProperty (id, scope, outData, ioSize);
}
OSStatus setPropertyMethod (void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            const void* inData, UInt32 size)
{
    return element != 0 ? kAudioUnitErr_InvalidElement : wrapperOf (self).setProperty (id, scope, inData, size);
}
OSStatus getParameterMethod (void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue* outValue)
{
    return wrapperOf (self).getParameter (id, outValue);
}
OSStatus setParameterMethod (void* self, AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue value, UInt32)
{
    return wrapperOf (self).setParameter (id, value);
}
OSStatus resetMethod (void*, AudioUnitScope, AudioUnitElement) { return noErr; }
OSStatus renderMethod (void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32,
                       UInt32 frames, AudioBufferList* ioData)
{
    return wrapperOf (self).render (flags, timeStamp, frames, ioData);
}
OSStatus acceptedAndIgnored (void*) { return noErr; } // listeners, render notifications, scheduling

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
        case kAudioUnitRenderSelect:            return reinterpret_cast<AudioComponentMethod> (&renderMethod);
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerSelect:
        case kAudioUnitAddRenderNotifySelect:
        case kAudioUnitRemoveRenderNotifySelect:
        case kAudioUnitScheduleParametersSelect:
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return reinterpret_cast<AudioComponentMethod> (&acceptedAndIgnored);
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
    block->construct = [] (FactoryBlock* b) { b->wrapper = new (b->storage) Wrapper(); };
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
