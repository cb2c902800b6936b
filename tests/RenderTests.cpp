#include "TestHelpers.h"
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { VESPER_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + command.joinIntoString (" ") };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return { (int) process.getExitCode(), output };
}


// A stereo 16-bit WAV at 48 kHz whose header promises `promisedSeconds` of
// audio, cut short after `heldBytes` bytes of it, as an interrupted copy is.
void writeCutShortWav (const juce::File& file, double promisedSeconds, int heldBytes)
{
    const auto promisedFrames = (int) (promisedSeconds * 48000.0);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> silence (2, promisedFrames);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, promisedFrames);
    }

    // JUCE writes the data chunk last, so the header is what precedes the frames.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto headerBytes = bytes.getSize() - (size_t) promisedFrames * 4;
    file.replaceWithData (bytes.getData(), headerBytes + (size_t) heldBytes);
}

class Renderer : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }
};

// The file the renderer writes holds exactly what processBlock makes of the
// same audio, in the same blocks, with the same settings.
TEST_F (Renderer, WritesWhatProcessBlockProduces)
{
    const auto run = runRenderer ({ "--demo", path ("out.wav"), "--preset", "3", "--set", "lumizer=1.5",
                                    "--set", "drywet=2", "--block", "300", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.isEmpty()) << run.output;

    double sampleRate = 0;
    const auto rendered = readWav (folder.getChildFile ("out.wav"), &sampleRate);
    EXPECT_EQ (sampleRate, 48000.0);

    LarkspurAudioProcessor processor;
    for (const auto& [id, value] : { std::pair { "threshold", -18.0f }, { "attack", 0.8f }, { "release", 70.0f },
                                     { "ratio", 4.0f }, { "knee", 20.0f }, { "preset", 2.0f },
                                     { "lumizer", 1.5f }, { "drywet", 2.0f } })
        setPlainValue (processor, id, value);

    auto expected = makeDemoClip (48000.0);
    processor.setRateAndBufferSizeDetails (48000.0, 300);
    processor.prepareToPlay (48000.0, 300);
    juce::MidiBuffer midi;
    for (int start = 0; start < expected.getNumSamples(); start += 300)
    {
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start,
                                        std::min (300, expected.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());
    EXPECT_TRUE (identical (rendered, expected));
}

TEST_F (Renderer, ReadsWhatItWritesAndCarriesTheState)
{
    ASSERT_EQ (runRenderer ({ "--demo", path ("demo.flac"), "--quiet" }).exitCode, 0);
    const auto run = runRenderer ({ path ("demo.flac"), path ("out24.wav"), "--bits", "24", "--set", "threshold=10",
                                    "--set", "boost2=1", "--state-out", path ("state.bin") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("threshold=10 is out of range; using 0")) << run.output;
    EXPECT_TRUE (run.output.contains ("largest gain reduction")) << run.output;

    juce::MemoryBlock blob;
    ASSERT_TRUE (folder.getChildFile ("state.bin").loadFileAsData (blob));
    LarkspurAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (processor.parameters.getRawParameterValue ("threshold")->load(), 0.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("boost2")->load(), 1.0f);

    ASSERT_EQ (runRenderer ({ path ("demo.flac"), path ("again.wav"), "--state-in", path ("state.bin"),
                              "--state-out", path ("state2.bin"), "--quiet" }).exitCode, 0);
    juce::MemoryBlock again;
    ASSERT_TRUE (folder.getChildFile ("state2.bin").loadFileAsData (again));
    EXPECT_EQ (again, blob);
}

TEST_F (Renderer, RendersWhatACutShortWavHolds)
{
    writeCutShortWav (folder.getChildFile ("cut.wav"), 3.0, 48000 * 4 + 3); // one second and a part frame
    const auto run = runRenderer ({ path ("cut.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("warning: cut.wav is cut short: header says 3.0 s, the file holds 1.0 s")) << run.output;
    EXPECT_TRUE (run.output.contains ("out.wav: 1.0 s,")) << run.output;

    double sampleRate = 0;
    EXPECT_EQ (readWav (folder.getChildFile ("out.wav"), &sampleRate).getNumSamples(), 48000);
}

// Every bad input gets one clear error, its exit code, no output file, and
// leaves the input as it was.
TEST_F (Renderer, RefusesBadInputWithoutLeavingAnOutputFile)
{
    ASSERT_EQ (runRenderer ({ "--demo", path ("in.wav"), "--quiet" }).exitCode, 0);
    folder.getChildFile ("text.wav").replaceWithText ("not audio");
    folder.getChildFile ("state.bin").replaceWithText ("not a state");
    ASSERT_TRUE (folder.getChildFile ("recordings").createDirectory());
    writeCutShortWav (folder.getChildFile ("empty.wav"), 3.0, 0);
    std::filesystem::create_symlink (path ("in.wav").toStdString(), path ("link.wav").toStdString());
    std::filesystem::create_hard_link (path ("in.wav").toStdString(), path ("hard.wav").toStdString());

    juce::MemoryBlock input;
    ASSERT_TRUE (folder.getChildFile ("in.wav").loadFileAsData (input));
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            folder.getChildFile ("quad.wav").createOutputStream().release(), 48000.0, 4, 16, {}, 0));
        juce::AudioBuffer<float> silence (4, 100);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, 100);
    }

    struct Case { juce::StringArray args; int exitCode; const char* message; };
    const Case cases[] = {
        { { path ("missing.wav"), path ("out.wav") }, 3, "no such file" },
        { { path ("recordings"), path ("out.wav") }, 3, "is a directory" },
        { { path ("empty.wav"), path ("out.wav") }, 3, "holds no audio" },
        { { path ("in.wav"), path ("in.wav") }, 2, "is the input file" },
        { { path ("in.wav"), path ("link.wav") }, 2, "is the input file" },
        { { path ("in.wav"), path ("hard.wav") }, 2, "is the input file" },
        { { path ("text.wav"), path ("out.wav") }, 3, "not a WAV, AIFF or FLAC file" },
        { { path ("quad.wav"), path ("out.wav") }, 3, "only mono and stereo" },
        { { "--set", "loudness=3", path ("in.wav"), path ("out.wav") }, 2, "unknown parameter 'loudness'" },
        { { "--set", "ratio=four", path ("in.wav"), path ("out.wav") }, 2, "not a number" },
        { { "--set", "ratio=nan", path ("in.wav"), path ("out.wav") }, 2, "not a number" },
        { { "--preset", "0", path ("in.wav"), path ("out.wav") }, 2, "--preset takes a whole number from 1 to 10" },
        { { "--preset", "11", path ("in.wav"), path ("out.wav") }, 2, "--preset takes a whole number from 1 to 10" },
        { { "--state-in", path ("state.bin"), path ("in.wav"), path ("out.wav") }, 3, "is not a Vesper Comp state" },
        { { "--state-in", path ("nostate.bin"), path ("in.wav"), path ("out.wav") }, 3, "cannot read the state file" },
        { { path ("in.wav"), path ("out.mp3") }, 2, "must be a .wav or .flac file" },
        { { path ("in.wav") }, 2, "expected INPUT and OUTPUT" },
        { { "--block", "0", path ("in.wav"), path ("out.wav") }, 2, "--block takes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runRenderer (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "out*").size(), 0);
        juce::MemoryBlock inputNow;
        EXPECT_TRUE (folder.getChildFile ("in.wav").loadFileAsData (inputNow));
        EXPECT_EQ (inputNow, input);
    }
}
} // namespace
