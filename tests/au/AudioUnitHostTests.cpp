// A minimal Audio Unit host: loads the plug-in's Audio Unit library with
// dlopen and drives units through the factory functions, as a host does.

#include "audiounit/AudioUnitApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace
{
using namespace au;

struct Library
{
    void* handle = dlopen (VESPER_AU_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library() { if (handle != nullptr) dlclose (handle); }

    template <typename Function>
    Function find (const char* name) const { return reinterpret_cast<Function> (dlsym (handle, name)); }
};

const Library& library()
{
    static Library loaded;
    return loaded;
}

int processorsAlive() { return library().find<int (*)()> ("VesperAUProcessorsAlive")(); }

// One open unit, reached through its interface like a host reaches it.
class Unit
{
public:
    explicit Unit (const char* factoryName = "LarkspurAUFactory")
    {
        const auto factory = library().find<AudioComponentFactoryFunction> (factoryName);
        const AudioComponentDescription description { 0x61756678, 0x56737063, 0x4c6b7370, 0, 0 };
        self = factory (&description);
        opened = self->Open (self, nullptr);
    }

    ~Unit() { self->Close (self); }

    template <typename Method>
    Method method (SInt16 selector) const { return reinterpret_cast<Method> (self->Lookup (selector)); }

    template <typename Value>
    OSStatus get (AudioUnitPropertyID id, Value& value, AudioUnitScope scope = kAudioUnitScope_Global) const
    {
        UInt32 size = sizeof (Value);
        return method<GetPropertyMethod> (kAudioUnitGetPropertySelect) (self, id, scope, 0, &value, &size);
    }

    template <typename Value>
    std::vector<Value> getArray (AudioUnitPropertyID id) const
    {
        UInt32 size = 0;
        bool writable = false;
        EXPECT_EQ (method<GetPropertyInfoMethod> (kAudioUnitGetPropertyInfoSelect) (self, id, kAudioUnitScope_Global, 0, &size, &writable), noErr);
        std::vector<Value> values (size / sizeof (Value));
        EXPECT_EQ (method<GetPropertyMethod> (kAudioUnitGetPropertySelect) (self, id, kAudioUnitScope_Global, 0, values.data(), &size), noErr);
        return values;
    }

    template <typename Value>
    OSStatus set (AudioUnitPropertyID id, const Value& value, AudioUnitScope scope = kAudioUnitScope_Global) const
    {
        return method<SetPropertyMethod> (kAudioUnitSetPropertySelect) (self, id, scope, 0, &value, sizeof (Value));
    }

    OSStatus setFormats (UInt32 inputs, UInt32 outputs, double rate = 48000.0) const
    {
        const auto format = [rate] (UInt32 channels)
        { return AudioStreamBasicDescription { rate, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved, 4, 1, 4, channels, 32, 0 }; };
        const auto in = set (kAudioUnitProperty_StreamFormat, format (inputs), kAudioUnitScope_Input);
        return in != noErr ? in : set (kAudioUnitProperty_StreamFormat, format (outputs), kAudioUnitScope_Output);
    }

    OSStatus initialize() const { return method<InitializeMethod> (kAudioUnitInitializeSelect) (self); }

    float parameter (AudioUnitParameterID id) const
    {
        float value = NAN;
        EXPECT_EQ (method<GetParameterMethod> (kAudioUnitGetParameterSelect) (self, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }

    OSStatus setParameter (AudioUnitParameterID id, float value) const
    {
        return method<SetParameterMethod> (kAudioUnitSetParameterSelect) (self, id, kAudioUnitScope_Global, 0, value, 0);
    }

    AudioComponentPlugInInterface* self = nullptr;
    OSStatus opened = -1;
};

// JUCE numbers Audio Unit parameters by the 31-multiplier hash of the ID.
AudioUnitParameterID numericId (const char* id)
{
    std::int32_t hash = 0;
    for (const char* c = id; *c != 0; ++c)
        hash = (std::int32_t) (31u * (std::uint32_t) hash + (std::uint32_t) *c);
    return (AudioUnitParameterID) hash & 0x7fffffffu;
}

TEST (AudioUnit, BothFactoriesGiveEquivalentInterfacesAndOneProcessorPerUnit)
{
    ASSERT_NE (library().handle, nullptr) << dlerror();
    for (const auto* name : { "LarkspurAUFactory", "JuceAUFactory" })
    {
        SCOPED_TRACE (name);
        ASSERT_NE (library().find<AudioComponentFactoryFunction> (name), nullptr);
        {
            Unit first (name), second (name);
            EXPECT_NE (first.self, second.self); // a new block for every call
            EXPECT_EQ (first.self->Lookup, second.self->Lookup);
            EXPECT_EQ (first.self->reserved, nullptr);
            EXPECT_EQ (first.opened, noErr);
            EXPECT_EQ (processorsAlive(), 2);
        }
        EXPECT_EQ (processorsAlive(), 0);
    }

    Unit larkspur ("LarkspurAUFactory"), juce ("JuceAUFactory");
    EXPECT_EQ (larkspur.self->Open, juce.self->Open);
    EXPECT_EQ (larkspur.self->Close, juce.self->Close);
    EXPECT_EQ (larkspur.self->Lookup, juce.self->Lookup);
}

TEST (AudioUnit, LookupServesTheEffectSelectors)
{
    Unit unit;
    for (SInt16 selector = 1; selector <= 18; ++selector)
    {
        const bool retired = selector == 8 || selector == 12 || selector == 13;
        EXPECT_EQ (unit.self->Lookup (selector) == nullptr, retired) << "selector " << selector;
    }
    for (const SInt16 selector : { 0, 19, 20, 21, 0x0101, 0x0102 })
        EXPECT_EQ (unit.self->Lookup (selector), nullptr) << "selector " << selector;
}

TEST (AudioUnit, AnswersTheHostsQuestions)
{
    Unit unit;

    const auto channels = unit.getArray<AUChannelInfo> (kAudioUnitProperty_SupportedNumChannels);
    ASSERT_EQ (channels.size(), 2u);
    EXPECT_EQ (channels[0].inChannels, 1);
    EXPECT_EQ (channels[0].outChannels, 1);
    EXPECT_EQ (channels[1].inChannels, 2);
    EXPECT_EQ (channels[1].outChannels, 2);

    Float64 seconds = -1;
    EXPECT_EQ (unit.get (kAudioUnitProperty_TailTime, seconds), noErr);
    EXPECT_EQ (seconds, 0.0);
    EXPECT_EQ (unit.get (kAudioUnitProperty_Latency, seconds), noErr);
    EXPECT_EQ (seconds, 0.0);

    const auto presets = unit.getArray<AUPreset> (kAudioUnitProperty_FactoryPresets);
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_STREQ (presets[0].presetName, "Untitled");

    // Listed by ascending numeric ID, every version hint being 1.
    const auto list = unit.getArray<AudioUnitParameterID> (kAudioUnitProperty_ParameterList);
    std::vector<AudioUnitParameterID> expected;
    for (const auto* id : { "threshold", "attack", "release", "knee", "drywet", "lumizer", "ratio", "output", "makeup",
                            "boost1", "boost2", "boost3", "preset" })
        expected.push_back (numericId (id));
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (list, expected);

    EXPECT_FLOAT_EQ (unit.parameter (numericId ("threshold")), -18.0f);
    EXPECT_EQ (unit.setParameter (numericId ("threshold"), -24.0f), noErr);
    EXPECT_FLOAT_EQ (unit.parameter (numericId ("threshold")), -24.0f);
    EXPECT_EQ (unit.setParameter (12345, 1.0f), kAudioUnitErr_InvalidParameter);
    UInt32 size = 4;
    EXPECT_EQ (unit.method<GetPropertyMethod> (kAudioUnitGetPropertySelect) (unit.self, 9999, 0, 0, &seconds, &size),
               kAudioUnitErr_InvalidProperty);
}

struct Source
{
    std::vector<std::vector<float>> channels;

    static OSStatus render (void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io)
    {
        auto& source = *static_cast<Source*> (refCon);
        for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch)
            std::memcpy (io->mBuffers[ch].mData, source.channels[ch].data(), frames * sizeof (float));
        return noErr;
    }
};

OSStatus render (const Unit& unit, Source& source, std::vector<std::vector<float>>& output, UInt32 frames)
{
    std::vector<std::uint8_t> storage (sizeof (AudioBufferList) + sizeof (AudioBuffer) * output.size());
    auto* list = reinterpret_cast<AudioBufferList*> (storage.data());
    list->mNumberBuffers = (UInt32) output.size();
    for (size_t ch = 0; ch < output.size(); ++ch)
        list->mBuffers[ch] = { 1, frames * 4, output[ch].data() };

    const AURenderCallbackStruct callback { &Source::render, &source };
    unit.set (kAudioUnitProperty_SetRenderCallback, callback, kAudioUnitScope_Input);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timeStamp {};
    return unit.method<RenderMethod> (kAudioUnitRenderSelect) (unit.self, &flags, &timeStamp, 0, frames, list);
}

TEST (AudioUnit, InitialisesOnlyLayoutsItAcceptsAndRendersAudio)
{
    Unit unit;
    const UInt32 frames = 512;
    Source source { { std::vector<float> (frames), std::vector<float> (frames) } };
    for (UInt32 i = 0; i < frames; ++i)
        for (auto& channel : source.channels)
            channel[i] = 0.8f * std::sin (0.05f * (float) i);
    std::vector<std::vector<float>> output (2, std::vector<float> (frames));

    // Mono in, stereo out: refused, and the unit stays unprepared.
    ASSERT_EQ (unit.setFormats (1, 2), noErr);
    EXPECT_EQ (unit.initialize(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ (render (unit, source, output, frames), kAudioUnitErr_Uninitialized);

    ASSERT_EQ (unit.setFormats (2, 2), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    ASSERT_EQ (unit.initialize(), noErr);
    ASSERT_EQ (render (unit, source, output, frames), noErr);

    float peak = 0.0f, difference = 0.0f;
    for (size_t ch = 0; ch < 2; ++ch)
        for (UInt32 i = 0; i < frames; ++i)
        {
            ASSERT_TRUE (std::isfinite (output[ch][i]));
            peak = std::max (peak, std::abs (output[ch][i]));
            difference = std::max (difference, std::abs (output[ch][i] - source.channels[ch][i]));
        }
    EXPECT_GT (peak, 0.1f);
    EXPECT_GT (difference, 0.01f); // compressed, not passed through
    EXPECT_EQ (render (unit, source, output, frames * 2), kAudioUnitErr_TooManyFramesToProcess);
}

TEST (AudioUnit, ClassInfoCarriesTheStateBlobAndNothingElse)
{
    Unit unit;
    ASSERT_EQ (unit.setParameter (numericId ("ratio"), 8.0f), noErr);

    Dictionary* saved = nullptr;
    ASSERT_EQ (unit.get (kAudioUnitProperty_ClassInfo, saved), noErr);
    ASSERT_NE (saved, nullptr);
    const std::unique_ptr<Dictionary> owned (saved);
    const auto& blob = saved->data.at ("jucePluginState");
    ASSERT_GT (blob.size(), 9u);
    EXPECT_EQ (std::memcmp (blob.data(), "VC2!", 4), 0);

    Unit other;
    const Dictionary* restore = saved;
    ASSERT_EQ (other.set (kAudioUnitProperty_ClassInfo, restore), noErr);
    EXPECT_FLOAT_EQ (other.parameter (numericId ("ratio")), 8.0f);

    // Other entries, the SDK's parameter data among them, and an empty blob
    // change nothing.
    Dictionary withoutBlob;
    withoutBlob.data["data"] = { 1, 2, 3 };
    withoutBlob.numbers["version"] = 1;
    withoutBlob.data["jucePluginState"] = {};
    const Dictionary* withoutBlobPointer = &withoutBlob;
    ASSERT_EQ (other.setParameter (numericId ("ratio"), 3.0f), noErr);
    ASSERT_EQ (other.set (kAudioUnitProperty_ClassInfo, withoutBlobPointer), noErr);
    EXPECT_FLOAT_EQ (other.parameter (numericId ("ratio")), 3.0f);
}
} // namespace
