// A minimal Audio Unit host: loads the plug-in's Audio Unit library with
// dlopen and drives units through the factory functions, as a host does.

#include "audiounit/AudioUnitApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
        // The block stands in for the instance handle a host passes to Open.
        opened = self->Open (self, self);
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

    OSStatus reset() const { return method<ResetMethod> (kAudioUnitResetSelect) (self, kAudioUnitScope_Global, 0); }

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

    UInt32 size = 4;
    EXPECT_EQ (unit.method<GetPropertyMethod> (kAudioUnitGetPropertySelect) (unit.self, 9999, 0, 0, &seconds, &size),
               kAudioUnitErr_InvalidProperty);
}

// A host sees each parameter's normalised value times its maximum: 0 to 1,
// or 0 to steps - 1 for a discrete one. JUCE's integer parameters do not call
// themselves discrete, so only the switches step (0 or 1).
TEST (AudioUnit, ParametersReadAndWriteOnTheHostScale)
{
    Unit unit;
    const struct
    {
        const char* id;
        float atDefault, written;
    } cases[] = {
        { "threshold", 0.7f, 0.5f },  // -18 dB of -60 to 0
        { "lumizer", 0.75f, 0.25f },  // 3 of 0 to 4, continuous
        { "drywet", 0.75f, 0.25f },   // step 3 of 0 to 4, then step 1
        { "preset", 0.0f, 4.0f / 9.0f }, // preset 0 of 0 to 9, then 4
        { "boost1", 1.0f, 0.0f },     // on
        { "boost2", 0.0f, 1.0f },     // off
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_FLOAT_EQ (unit.parameter (numericId (c.id)), c.atDefault);
        EXPECT_EQ (unit.setParameter (numericId (c.id), c.written), noErr);
        EXPECT_FLOAT_EQ (unit.parameter (numericId (c.id)), c.written);
    }

    // As the SDK does: a value that is not a number is refused, and an ID the
    // processor lacks is kept while the unit is uninitialised.
    EXPECT_EQ (unit.setParameter (numericId ("threshold"), NAN), kAudioUnitErr_InvalidParameterValue);
    EXPECT_FLOAT_EQ (unit.parameter (numericId ("threshold")), 0.5f);
    EXPECT_EQ (unit.setParameter (12345, 0.25f), noErr);
    EXPECT_FLOAT_EQ (unit.parameter (12345), 0.25f);
    float value = 0.0f;
    EXPECT_EQ (unit.method<GetParameterMethod> (kAudioUnitGetParameterSelect) (unit.self, 54321, kAudioUnitScope_Global, 0, &value),
               kAudioUnitErr_InvalidParameter);
}

// A property in a scope, with a size in bytes.
struct PropertyCase
{
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    UInt32 size;
};

TEST (AudioUnit, GetPropertyWithoutABufferGivesTheSize)
{
    Unit unit;
    const PropertyCase cases[] = {
        { kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, sizeof (Dictionary*) },
        { kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, sizeof (Float64) },
        { kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 13 * sizeof (AudioUnitParameterID) },
        { kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, sizeof (AudioStreamBasicDescription) },
        { kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, sizeof (UInt32) },
        { kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, sizeof (UInt32) },
    };
    const auto getProperty = unit.method<GetPropertyMethod> (kAudioUnitGetPropertySelect);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        UInt32 size = 0;
        EXPECT_EQ (getProperty (unit.self, c.id, c.scope, 0, nullptr, &size), noErr);
        EXPECT_EQ (size, c.size);
    }

    UInt32 size = 99;
    EXPECT_EQ (getProperty (unit.self, 9999, kAudioUnitScope_Global, 0, nullptr, &size), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ (size, 0u);

    // A buffer too small for the property gets as much as fits.
    AudioUnitParameterID first = 0;
    size = sizeof first;
    EXPECT_EQ (getProperty (unit.self, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &first, &size), noErr);
    EXPECT_EQ (size, sizeof first);
    EXPECT_EQ (first, unit.getArray<AudioUnitParameterID> (kAudioUnitProperty_ParameterList).front());
}

TEST (AudioUnit, SetPropertyOfTheWrongSizeIsAnInvalidValue)
{
    Unit unit;
    const PropertyCase cases[] = {
        { kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 4 },
        { kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 4 },
        { kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 2 },
        { kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 20 },
        { kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 8 },
        { kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 2 },
    };
    const std::uint8_t zeros[64] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (unit.method<SetPropertyMethod> (kAudioUnitSetPropertySelect) (unit.self, c.id, c.scope, 0, zeros, c.size),
                   kAudioUnitErr_InvalidPropertyValue);
    }
}

TEST (AudioUnit, FormatsAndSliceSizeAreFixedOnceInitialised)
{
    Unit unit;
    ASSERT_EQ (unit.setFormats (2, 2), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, UInt32 { 512 }), noErr);
    ASSERT_EQ (unit.initialize(), noErr);

    EXPECT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, UInt32 { 1024 }), kAudioUnitErr_Initialized);
    UInt32 frames = 0;
    EXPECT_EQ (unit.get (kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ (frames, 512u);

    // A format or rate that changes nothing is accepted; a change is not.
    EXPECT_EQ (unit.setFormats (2, 2), noErr);
    EXPECT_EQ (unit.set (kAudioUnitProperty_SampleRate, Float64 { 48000.0 }), noErr);
    EXPECT_EQ (unit.set (kAudioUnitProperty_SampleRate, Float64 { 96000.0 }), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ (unit.setFormats (1, 1), kAudioUnitErr_PropertyNotWritable);
}

TEST (AudioUnit, CountsItsElements)
{
    Unit unit;
    const struct
    {
        AudioUnitScope scope;
        UInt32 count;
    } cases[] = {
        { kAudioUnitScope_Global, 1 },
        { kAudioUnitScope_Input, 1 },
        { kAudioUnitScope_Output, 1 },
        { kAudioUnitScope_Group, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scope);
        UInt32 count = 99;
        EXPECT_EQ (unit.get (kAudioUnitProperty_ElementCount, count, c.scope), noErr);
        EXPECT_EQ (count, c.count);

        UInt32 size = 0;
        bool writable = true;
        EXPECT_EQ (unit.method<GetPropertyInfoMethod> (kAudioUnitGetPropertyInfoSelect) (unit.self, kAudioUnitProperty_ElementCount,
                                                                                          c.scope, 0, &size, &writable),
                   noErr);
        EXPECT_FALSE (writable); // the buses are fixed
    }
    UInt32 count = 0;
    EXPECT_EQ (unit.get (kAudioUnitProperty_ElementCount, count, 7), kAudioUnitErr_InvalidScope);
}

struct Heard
{
    AudioComponentInstance unit;
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;

    bool operator== (const Heard&) const = default;
};

void hear (void* refCon, AudioComponentInstance unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    static_cast<std::vector<Heard>*> (refCon)->push_back ({ unit, id, scope, element });
}

TEST (AudioUnit, TellsPropertyListenersOfChanges)
{
    Unit unit;
    const auto add = unit.method<PropertyListenerMethod> (kAudioUnitAddPropertyListenerSelect);
    std::vector<Heard> heard, heardToo;
    ASSERT_EQ (add (unit.self, kAudioUnitProperty_MaximumFramesPerSlice, &hear, &heard), noErr);
    ASSERT_EQ (add (unit.self, kAudioUnitProperty_MaximumFramesPerSlice, &hear, &heardToo), noErr);
    ASSERT_EQ (add (unit.self, kAudioUnitProperty_StreamFormat, &hear, &heard), noErr);

    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, UInt32 { 256 }), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, UInt32 { 256 }), noErr); // no change, no news
    ASSERT_EQ (unit.setFormats (1, 1), noErr);
    const AudioComponentInstance self = unit.self;
    EXPECT_EQ (heard, (std::vector<Heard> { { self, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0 },
                                            { self, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0 },
                                            { self, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0 } }));
    EXPECT_EQ (heardToo.size(), 1u);

    // Removing by procedure and user data leaves the other listener; removing
    // by procedure alone takes every listener with it.
    heard.clear();
    heardToo.clear();
    ASSERT_EQ (unit.method<PropertyListenerMethod> (kAudioUnitRemovePropertyListenerWithUserDataSelect) (
                   unit.self, kAudioUnitProperty_MaximumFramesPerSlice, &hear, &heard),
               noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, UInt32 { 512 }), noErr);
    EXPECT_TRUE (heard.empty());
    EXPECT_EQ (heardToo.size(), 1u);

    ASSERT_EQ (unit.method<RemovePropertyListenerMethod> (kAudioUnitRemovePropertyListenerSelect) (
                   unit.self, kAudioUnitProperty_MaximumFramesPerSlice, &hear),
               noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, UInt32 { 1024 }), noErr);
    EXPECT_EQ (heardToo.size(), 1u);
}

struct Source
{
    std::vector<std::vector<float>> channels;
    int pulls = 0;

    static OSStatus render (void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* io)
    {
        auto& source = *static_cast<Source*> (refCon);
        ++source.pulls;
        for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch)
            std::memcpy (io->mBuffers[ch].mData, source.channels[ch].data(), frames * sizeof (float));
        return noErr;
    }
};

OSStatus render (const Unit& unit, Source& source, std::vector<std::vector<float>>& output, UInt32 frames, Float64 sampleTime = 0)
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
    timeStamp.mSampleTime = sampleTime;
    return unit.method<RenderMethod> (kAudioUnitRenderSelect) (unit.self, &flags, &timeStamp, 0, frames, list);
}

Source sine (UInt32 frames)
{
    Source source { { std::vector<float> (frames), std::vector<float> (frames) } };
    for (UInt32 i = 0; i < frames; ++i)
        for (auto& channel : source.channels)
            channel[i] = 0.8f * std::sin (0.05f * (float) i);
    return source;
}

// A stereo unit, initialised for blocks of up to `frames`.
void prepare (const Unit& unit, UInt32 frames)
{
    ASSERT_EQ (unit.setFormats (2, 2), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    ASSERT_EQ (unit.initialize(), noErr);
}

TEST (AudioUnit, InitialisesOnlyLayoutsItAcceptsAndRendersAudio)
{
    Unit unit;
    const UInt32 frames = 512;
    auto source = sine (frames);
    std::vector<std::vector<float>> output (2, std::vector<float> (frames));

    // Mono in, stereo out: refused, and the unit stays unprepared.
    ASSERT_EQ (unit.setFormats (1, 2), noErr);
    EXPECT_EQ (unit.initialize(), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ (render (unit, source, output, frames), kAudioUnitErr_Uninitialized);

    ASSERT_NO_FATAL_FAILURE (prepare (unit, frames));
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

// A second render for the same sample time is a repeat: nothing is pulled or
// written. Reset forgets the last sample time.
TEST (AudioUnit, ResetEndsTheRepeatOfTheLastSampleTime)
{
    Unit unit;
    EXPECT_EQ (unit.reset(), noErr); // also before initialisation
    const UInt32 frames = 256;
    ASSERT_NO_FATAL_FAILURE (prepare (unit, frames));
    auto source = sine (frames);
    std::vector<std::vector<float>> output (2, std::vector<float> (frames));
    const auto untouched = [&output] { return output[0][0] == 42.0f && output[1][frames - 1] == 42.0f; };
    const auto mark = [&output] { for (auto& channel : output) std::fill (channel.begin(), channel.end(), 42.0f); };

    ASSERT_EQ (render (unit, source, output, frames, 0), noErr);
    EXPECT_EQ (source.pulls, 1);

    mark();
    ASSERT_EQ (render (unit, source, output, frames, 0), noErr);
    EXPECT_EQ (source.pulls, 1);
    EXPECT_TRUE (untouched());

    ASSERT_EQ (unit.reset(), noErr);
    ASSERT_EQ (render (unit, source, output, frames, 0), noErr);
    EXPECT_EQ (source.pulls, 2);
    EXPECT_FALSE (untouched());
}

struct Notification
{
    AudioUnitRenderActionFlags flags;
    float firstSample;

    bool operator== (const Notification&) const = default;
};

OSStatus note (void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList* io)
{
    static_cast<std::vector<Notification>*> (refCon)->push_back ({ *flags, static_cast<const float*> (io->mBuffers[0].mData)[0] });
    return noErr;
}

TEST (AudioUnit, NotifiesBeforeAndAfterEachRender)
{
    Unit unit;
    const UInt32 frames = 256;
    ASSERT_NO_FATAL_FAILURE (prepare (unit, frames));
    auto source = sine (frames);
    std::vector<std::vector<float>> output (2, std::vector<float> (frames, 42.0f));

    const auto add = unit.method<RenderNotifyMethod> (kAudioUnitAddRenderNotifySelect);
    std::vector<Notification> notes;
    EXPECT_EQ (add (unit.self, nullptr, &notes), kAudio_ParamError);
    ASSERT_EQ (add (unit.self, &note, &notes), noErr);
    ASSERT_EQ (add (unit.self, &note, &notes), noErr); // already there: still told once

    ASSERT_EQ (render (unit, source, output, frames, 0), noErr);
    ASSERT_NE (output[0][0], 42.0f);
    EXPECT_EQ (notes, (std::vector<Notification> { { kAudioUnitRenderAction_PreRender, 42.0f },
                                                   { kAudioUnitRenderAction_PostRender, output[0][0] } }));

    notes.clear();
    ASSERT_EQ (unit.method<RenderNotifyMethod> (kAudioUnitRemoveRenderNotifySelect) (unit.self, &note, &notes), noErr);
    ASSERT_EQ (render (unit, source, output, frames, frames), noErr);
    EXPECT_TRUE (notes.empty());
}

OSStatus restore (const Unit& unit, const Dictionary& info)
{
    const Dictionary* pointer = &info;
    return unit.set (kAudioUnitProperty_ClassInfo, pointer);
}

TEST (AudioUnit, ClassInfoCarriesTheStateBlobUnderTheUnitsHeader)
{
    Unit unit;
    ASSERT_EQ (unit.setParameter (numericId ("drywet"), 0.25f), noErr);

    Dictionary* saved = nullptr;
    ASSERT_EQ (unit.get (kAudioUnitProperty_ClassInfo, saved), noErr);
    ASSERT_NE (saved, nullptr);
    const std::unique_ptr<Dictionary> owned (saved);
    EXPECT_EQ (saved->numbers, (std::map<std::string, std::int64_t> {
                                   { "version", 0 }, { "type", 0x61756678 }, { "subtype", 0x56737063 }, { "manufacturer", 0x4c6b7370 } }));
    EXPECT_EQ (saved->strings.at ("name"), "Untitled");
    const auto& blob = saved->data.at ("jucePluginState");
    ASSERT_GT (blob.size(), 9u);
    EXPECT_EQ (std::memcmp (blob.data(), "VC2!", 4), 0);

    Unit other;
    std::vector<Heard> heard;
    ASSERT_EQ (other.method<PropertyListenerMethod> (kAudioUnitAddPropertyListenerSelect) (other.self, kAudioUnitProperty_PresentPreset,
                                                                                            &hear, &heard),
               noErr);
    ASSERT_EQ (restore (other, *saved), noErr);
    EXPECT_FLOAT_EQ (other.parameter (numericId ("drywet")), 0.25f);
    EXPECT_EQ (heard.size(), 1u);

    // Another unit's dictionary, or another layout's, is refused whole.
    const struct
    {
        const char* what;
        void (*change) (Dictionary&);
    } refused[] = {
        { "version 2", [] (Dictionary& d) { d.numbers["version"] = 2; } },
        { "no version", [] (Dictionary& d) { d.numbers.erase ("version"); } },
        { "another subtype", [] (Dictionary& d) { d.numbers["subtype"] = 0x58585858; } },
        { "another manufacturer", [] (Dictionary& d) { d.numbers["manufacturer"] = 0x58585858; } },
        { "a part", [] (Dictionary& d) { d.numbers["part"] = 0; } },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        auto changed = *saved;
        c.change (changed);
        ASSERT_EQ (other.setParameter (numericId ("drywet"), 0.5f), noErr);
        EXPECT_EQ (restore (other, changed), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_FLOAT_EQ (other.parameter (numericId ("drywet")), 0.5f);
    }

    // Version 1, as version 3 units write it, and another type are taken; the
    // name travels with the state.
    auto fromElsewhere = *saved;
    fromElsewhere.numbers["version"] = 1;
    fromElsewhere.numbers["type"] = 0x61756d66; // 'aumf'
    fromElsewhere.strings["name"] = "Vocal";
    ASSERT_EQ (restore (other, fromElsewhere), noErr);
    EXPECT_FLOAT_EQ (other.parameter (numericId ("drywet")), 0.25f);
    Dictionary* resaved = nullptr;
    ASSERT_EQ (other.get (kAudioUnitProperty_ClassInfo, resaved), noErr);
    ASSERT_NE (resaved, nullptr);
    const std::unique_ptr<Dictionary> resavedOwned (resaved);
    EXPECT_EQ (resaved->strings.at ("name"), "Vocal");

    // The SDK's parameter data and an empty blob change nothing.
    auto withoutBlob = *saved;
    withoutBlob.data["data"] = { 1, 2, 3 };
    withoutBlob.data["jucePluginState"] = {};
    ASSERT_EQ (other.setParameter (numericId ("drywet"), 0.5f), noErr);
    ASSERT_EQ (restore (other, withoutBlob), noErr);
    EXPECT_FLOAT_EQ (other.parameter (numericId ("drywet")), 0.5f);
}
} // namespace
