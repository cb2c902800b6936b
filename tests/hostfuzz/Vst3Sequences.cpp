// VST3 sequences: the built bundle's binary called as VST3 lets a host call
// it. The host sets the processor up mono or stereo at any rate and block
// size; processes blocks of any length up to and beyond that size, with its
// buffers separate or in place and parameter changes of several points;
// flushes parameters with empty calls; stops and starts processing, and
// deactivates it, sets it up anew and activates it again; reads and sets
// the state between blocks.

#include "HostFuzzer.h"
#include "hosts/Vst3Module.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace hostfuzz
{
namespace
{
using namespace Steinberg;

// The host's objects live on its stack: reference counts are not needed.
#define HOSTFUZZ_UNCOUNTED(Interface)                                                                \
    tresult PLUGIN_API queryInterface (const TUID requested, void** object) override                      \
    {                                                                                                \
        if (FUnknownPrivate::iidEqual (requested, Interface##_iid) || FUnknownPrivate::iidEqual (requested, FUnknown_iid)) \
        {                                                                                            \
            *object = this;                                                                          \
            return kResultOk;                                                                        \
        }                                                                                            \
        *object = nullptr;                                                                           \
        return kNoInterface;                                                                         \
    }                                                                                                \
    uint32 PLUGIN_API addRef() override { return 1; }                                                \
    uint32 PLUGIN_API release() override { return 1; }

// The changes of one parameter in a block: its points, in order.
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    // Answers queryInterface for its own interface and FUnknown only, and gives out a fixed count
    // of 1 so that nothing is freed through release().
    HOSTFUZZ_UNCOUNTED (Vst::IParamValueQueue)

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        // Each point pairs a sample offset within the block with a normalised value, in the order
        // they were added.
        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }
    // The plug-in only reads the changes the host prepared, so any request to add a point is
    // refused.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    Vst::ParamID id = 0;
    // Index into parameterTable for the same parameter, kept so the plain run can be given the
    // value without mapping the VST3 ID back.
    size_t parameter = 0;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges final : public Vst::IParameterChanges
{
public:
    HOSTFUZZ_UNCOUNTED (Vst::IParameterChanges)

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        // An index out of range gives nullptr, not a failure code.
        return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
    }
    // The plug-in may not add parameter data to the host's input changes, so nullptr is returned.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::vector<ValueQueue> queues;
};

// A state as a host keeps it: bytes, read from the start.
class Stream final : public IBStream
{
public:
    HOSTFUZZ_UNCOUNTED (IBStream)

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Reads no further than the bytes held: with 10 bytes at position 8, a request for 4 gives
        // 2.
        const auto n = std::min<int64> (numBytes, (int64) bytes.size() - position);
        std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // Grows the buffer only when the write runs past the end; a write inside it overwrites in
        // place and keeps the size.
        bytes.resize (std::max (bytes.size(), (size_t) (position + numBytes)));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // kIBSeekSet counts from the start, kIBSeekCur from the current position, and any other
        // mode from the end.
        position = mode == kIBSeekSet ? pos : (mode == kIBSeekCur ? position + pos : (int64) bytes.size() + pos);
        // The position always stays between 0 and the size, so read never starts outside the
        // bytes.
        position = std::clamp<int64> (position, 0, (int64) bytes.size());
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

    std::vector<char> bytes;
    int64 position = 0;
};

// A normalised value a host may send: mostly within 0 to 1, now and then
// outside it or not a number.
Vst::ParamValue normalisedValue (Random& random)
{
    // Of 20 rolls, 16 give a uniform value, 2 give exactly 0 or 1, and 2 give -0.5, 1.5 or NaN.
    const auto roll = random.below (20);
    if (roll < 16)
        return random.uniform (0.0f, 1.0f);
    if (roll < 18)
        return random.chance (0.5) ? 0.0 : 1.0;
    return random.pick ({ -0.5, 1.5, std::numeric_limits<double>::quiet_NaN() });
}

void runSequence (uint64_t seed, Log& log)
{
    // The built bundle, or another (an installed one, an older build) named by the environment.
    static Vst3Module module (getenv ("VESPER_HOST_FUZZ_VST3_BINARY") != nullptr ? getenv ("VESPER_HOST_FUZZ_VST3_BINARY") : VESPER_VST3_BINARY);
    // The module is static, so it loads once and every later seed hits the same check.
    if (module.factory == nullptr)
        throw Failure { "the VST3 bundle did not load" };
    Random random (seed);

    auto* component = module.createComponent();
    if (component == nullptr || component->initialize (nullptr) != kResultOk)
        throw Failure { "the VST3 component could not be made" };
    // Terminates and then releases the component; declared before processorOwner, it is destroyed
    // after it, so the processor interface is released first.
    const std::unique_ptr<Vst::IComponent, void (*) (Vst::IComponent*)> owner (component, [] (Vst::IComponent* c)
    {
        c->terminate();
        c->release();
    });
    void* processorInterface = nullptr;
    // The processor is the same object seen through IAudioProcessor; processorOwner releases the
    // reference this query gave.
    component->queryInterface (Vst::IAudioProcessor_iid, &processorInterface);
    auto* processor = static_cast<Vst::IAudioProcessor*> (processorInterface);
    const std::unique_ptr<Vst::IAudioProcessor, void (*) (Vst::IAudioProcessor*)> processorOwner (processor, [] (Vst::IAudioProcessor* p) { p->release(); });

    const auto numChannels = random.chance (0.3) ? 1 : 2;
    auto sampleRate = random.sampleRate();
    auto maxBlock = random.pick ({ 32, 64, 100, 256, 512, 1024, 4096 });
    // Captures by reference, so each call uses the sampleRate and maxBlock current at that time.
    const auto setUp = [&]
    {
        log ("set up " + std::to_string (numChannels) + " channels at " + std::to_string ((int) sampleRate) + " Hz, blocks of up to "
             + std::to_string (maxBlock) + ", activate, start processing");
        // The fields are process mode, sample size, the largest block and the rate.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
        processor->setupProcessing (setup);
        auto arrangement = numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo, outputArrangement = arrangement;
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        // Arrangements are set before setActive(true), as VST3 lets them change only while
        // inactive; refusal of plain mono or stereo ends the run.
        if (processor->setBusArrangements (&arrangement, 1, &outputArrangement, 1) != kResultTrue)
            throw Failure { "the bus arrangement was refused" };
        component->setActive (true);
        processor->setProcessing (true);
    };
    setUp();
    // Built after setUp with the same channels, rate and block size, so both start from the same
    // settings.
    PlainRun plain (numChannels, sampleRate, maxBlock);

    ParameterChanges changes;
    std::optional<std::pair<Stream, juce::MemoryBlock>> saved;
    constexpr int guard = 16; // samples past each block that nothing may touch
    std::vector<std::vector<float>> buffers (4, std::vector<float> ((size_t) (4 * 4096 + guard)));

    const auto numSteps = random.between (4, 30);
    for (int step = 0; step < numSteps; ++step)
    {
        const auto roll = random.below (100);
        if (roll < 25)
        {
            std::string text = "parameter changes for the next call:";
            // Adds 1 to 3 queues; the same parameter may be drawn more than once.
            for (int n = random.between (1, 3); --n >= 0;)
            {
                ValueQueue queue;
                queue.parameter = (size_t) random.below ((int) parameterTable.size());
                // The IDs JUCE's VST3 wrapper gives parameters by default (JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS).
                queue.id = juce::VST3ClientExtensions::convertJuceParameterId (parameterTable[queue.parameter].id, true);
                // Offsets start at 0 and never decrease, each later point adding below(maxBlock);
                // with a block of 64, offsets could run 0, 17, 70.
                for (int point = random.between (1, 3), offset = 0; --point >= 0; offset += random.below (maxBlock))
                    queue.points.emplace_back (offset, normalisedValue (random));
                text += std::string (" ") + parameterTable[queue.parameter].id + "@" + std::to_string (queue.points.size()) + "="
                        + std::to_string (queue.points.back().second);
                // Queues pile up across several such steps until the next call of process() takes
                // them all.
                changes.queues.push_back (queue);
            }
            log (text);
            continue;
        }
        if (roll < 31)
        {
            log ("stop processing, start processing");
            processor->setProcessing (false);
            processor->setProcessing (true);
            // Stopping and starting processing is treated as a reset, so the plain run is prepared
            // again to forget its history.
            plain.restart (sampleRate, maxBlock);
            continue;
        }
        if (roll < 36)
        {
            log ("stop processing, deactivate");
            processor->setProcessing (false);
            component->setActive (false);
            // Half the time the old rate and block size are kept, so setUp simply sets them up
            // again.
            if (random.chance (0.5))
            {
                sampleRate = random.sampleRate();
                maxBlock = random.pick ({ 32, 64, 100, 256, 512, 1024, 4096 });
            }
            setUp();
            plain.restart (sampleRate, maxBlock);
            continue;
        }
        if (roll < 41)
        {
            log ("get the state");
            Stream stream;
            if (component->getState (&stream) != kResultOk)
                throw Failure { "getState failed" };
            // The VST3 stream and the plain run's state are saved together so that a restore
            // returns both to the same point.
            saved.emplace (std::move (stream), plain.saveState());
            continue;
        }
        if (roll < 46 && saved)
        {
            log ("set the state");
            // getState left the position at the end, so the stream is rewound before the plug-in
            // reads it.
            saved->first.position = 0;
            if (component->setState (&saved->first) != kResultOk)
                throw Failure { "setState failed" };
            // Both sides are restored from the same moment, keeping their outputs comparable.
            plain.restoreState (saved->second);
            continue;
        }

        // A call of process(): the flush hosts make (no samples, no buffers), or a block.
        const auto flush = random.chance (0.15);
        // The last choice reaches twice maxBlock, which tests blocks longer than the size given to
        // setupProcessing.
        const auto length = flush ? 0 : random.pick ({ 1, maxBlock, random.between (1, maxBlock) | 1, random.between (1, maxBlock),
                                                       random.between (1, 2 * maxBlock) });
        // Crossing swaps the two output pointers, so it is only drawn for stereo.
        const auto inPlace = random.chance (0.4), crossed = numChannels == 2 && random.chance (0.3);
        log (flush ? std::string ("flush the parameter changes")
                   : "process " + std::to_string (length) + " frames" + (inPlace ? ", in place" : "") + (crossed ? ", crossed" : ""));

        // The plain run gets only each queue's last point, applied before the whole block.
        for (const auto& queue : changes.queues)
            plain.setNormalisedValue (queue.parameter, (float) queue.points.back().second);

        // Inputs use buffers 0 and 1, outputs 2 and 3; in place, both point at the input buffers.
        float* inputs[2] = { buffers[0].data(), buffers[1].data() };
        float* outputs[2] = { buffers[2].data(), buffers[3].data() };
        if (inPlace)
            std::copy (inputs, inputs + 2, outputs);
        if (crossed)
            std::swap (outputs[0], outputs[1]);
        std::vector<std::vector<float>> expected;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // The expected copy is taken before processing, since in place the plug-in overwrites
            // the input.
            random.fillInput (inputs[ch], length);
            expected.emplace_back (inputs[ch], inputs[ch] + length);
        }
        for (auto& buffer : buffers)
            std::fill (buffer.begin() + length, buffer.end(), 0.25f);
        // A flush processes no audio, so the plain run does nothing on it.
        if (! flush)
            plain.process (expected, length);

        Vst::AudioBusBuffers inBus {}, outBus {};
        inBus.numChannels = outBus.numChannels = numChannels;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        // A flush passes no buses and no buffers, only the parameter changes.
        data.numInputs = data.numOutputs = flush ? 0 : 1;
        data.inputs = flush ? nullptr : &inBus;
        data.outputs = flush ? nullptr : &outBus;
        data.inputParameterChanges = &changes;
        if (processor->process (data) != kResultTrue)
            throw Failure { "process() failed" };
        // Changes apply to one call only; clearing them keeps them from being sent again.
        changes.queues.clear();

        // The step just logged is the last entry, hence size minus 1.
        const auto name = "step " + std::to_string (log.steps.size() - 1);
        for (int ch = 0; ch < numChannels && ! flush; ++ch)
            checkBlock ({ outputs[ch], (size_t) length }, &expected[(size_t) ch], name + ", output " + std::to_string (ch));
        // All four buffers are checked past length, inputs too, since in place they are also
        // outputs.
        for (const auto& buffer : buffers)
            if (std::any_of (buffer.begin() + length, buffer.end(), [] (float x) { return ! juce::exactlyEqual (x, 0.25f); }))
                throw Failure { name + ": the plug-in wrote past the block" };
    }
    // Stops and deactivates before the owners terminate and release the component.
    processor->setProcessing (false);
    component->setActive (false);
}
} // namespace

// Hands out the seeded run as a SequenceRunner.
SequenceRunner vst3Sequences() { return runSequence; }
} // namespace hostfuzz
