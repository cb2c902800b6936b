#pragma once

// The Audio Unit (version 2) interface as far as this plug-in's host boundary
// uses it, declared from Apple's public documentation so that the entry points
// build and can be driven on systems without Apple's frameworks. The numbers
// are the documented ones; the types keep the documented shapes. Where the
// real interface passes CoreFoundation objects (the class-info dictionary,
// the factory-preset list and its names), this layer passes the small types
// at the end, or a plain array of them.
//
// On macOS the real frameworks and JUCE's own Audio Unit wrapper take this
// layer's place.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace au
{
using OSStatus = std::int32_t;
using UInt32 = std::uint32_t;
using SInt16 = std::int16_t;
using Float64 = double;

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = float;
using AudioUnitRenderActionFlags = UInt32;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;
inline constexpr OSStatus kAudioUnitErr_Initialized = -10849;
inline constexpr OSStatus kAudioUnitErr_InvalidParameterValue = -66743;

// The basic selectors, 1 to 18; numbers 8, 12 and 13 are retired.
enum Selector : SInt16
{
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitRenderSelect = 14,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitScheduleParametersSelect = 17,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 18,
    kMusicDeviceMIDIEventSelect = 0x0101, // offered by instruments only
};

enum Scope : AudioUnitScope
{
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
};

enum Property : AudioUnitPropertyID
{
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_PresentPreset = 36,
};

inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;

inline constexpr UInt32 kAudioFormatLinearPCM = 0x6C70636D; // 'lpcm'
inline constexpr UInt32 kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr UInt32 kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr UInt32 kAudioFormatFlagIsNonInterleaved = 1u << 5;

struct AudioComponentDescription
{
    UInt32 componentType, componentSubType, componentManufacturer, componentFlags, componentFlagsMask;
};

struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    UInt32 mFormatID, mFormatFlags, mBytesPerPacket, mFramesPerPacket, mBytesPerFrame, mChannelsPerFrame,
        mBitsPerChannel, mReserved;
};

struct AudioBuffer
{
    UInt32 mNumberChannels, mDataByteSize;
    void* mData;
};

struct AudioBufferList
{
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1]; // followed by mNumberBuffers - 1 more
};

struct AudioTimeStamp
{
    Float64 mSampleTime;
    std::uint64_t mHostTime;
    Float64 mRateScalar;
    std::uint64_t mWordClockTime;
    std::uint8_t mSMPTETime[24];
    UInt32 mFlags, mReserved;
};

struct AUChannelInfo
{
    std::int16_t inChannels, outChannels;
};

using AURenderCallback = OSStatus (*) (void* refCon, AudioUnitRenderActionFlags* ioActionFlags,
                                       const AudioTimeStamp* timeStamp, UInt32 busNumber, UInt32 numberFrames,
                                       AudioBufferList* ioData);

struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

using AudioComponentInstance = void*;
using AudioComponentMethod = void (*)();

using AudioUnitPropertyListenerProc = void (*) (void* refCon, AudioComponentInstance unit, AudioUnitPropertyID,
                                                AudioUnitScope, AudioUnitElement);

struct AudioComponentPlugInInterface
{
    OSStatus (*Open) (void* self, AudioComponentInstance instance);
    OSStatus (*Close) (void* self);
    AudioComponentMethod (*Lookup) (SInt16 selector);
    void* reserved;
};

using AudioComponentFactoryFunction = AudioComponentPlugInInterface* (*) (const AudioComponentDescription*);

// The method signatures that Lookup hands out, each taking the interface
// block as `self`.
using InitializeMethod = OSStatus (*) (void* self);
using GetPropertyInfoMethod = OSStatus (*) (void* self, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                            UInt32* outDataSize, bool* outWritable);
using GetPropertyMethod = OSStatus (*) (void* self, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                        void* outData, UInt32* ioDataSize);
using SetPropertyMethod = OSStatus (*) (void* self, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement,
                                        const void* inData, UInt32 inDataSize);
using GetParameterMethod = OSStatus (*) (void* self, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                         AudioUnitParameterValue* outValue);
using SetParameterMethod = OSStatus (*) (void* self, AudioUnitParameterID, AudioUnitScope, AudioUnitElement,
                                         AudioUnitParameterValue value, UInt32 bufferOffsetInFrames);
using ResetMethod = OSStatus (*) (void* self, AudioUnitScope, AudioUnitElement);
// Adding a property listener, and removing one by procedure and user data.
using PropertyListenerMethod = OSStatus (*) (void* self, AudioUnitPropertyID, AudioUnitPropertyListenerProc, void* userData);
using RemovePropertyListenerMethod = OSStatus (*) (void* self, AudioUnitPropertyID, AudioUnitPropertyListenerProc);
// Adding and removing a render notification.
using RenderNotifyMethod = OSStatus (*) (void* self, AURenderCallback, void* userData);
using RenderMethod = OSStatus (*) (void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 outputBusNumber,
                                   UInt32 numberFrames, AudioBufferList* ioData);

// In place of CoreFoundation: the class-info dictionary, whose values are
// byte strings (data), numbers or text.
struct Dictionary
{
    std::map<std::string, std::vector<std::uint8_t>> data;
    std::map<std::string, std::int64_t> numbers;
    std::map<std::string, std::string> strings;
};

// A preset's number and name. The real name field is a CFStringRef; here it
// is a fixed buffer of UTF-8 text, the one struct here whose layout differs
// from the real one.
struct AUPreset
{
    std::int32_t presetNumber;
    char presetName[64];
};
} // namespace au
