// vesper-render: runs Vesper Comp over an audio file, as a host would.

#include "FactoryPresets.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "StateReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <unistd.h>

namespace
{
enum ExitCode
{
    success = 0,
    badCommandLine = 2,
    badInput = 3,
    cannotWrite = 4,
};

struct RenderError : std::runtime_error
{
    RenderError (const juce::String& message, ExitCode codeToUse)
        : std::runtime_error (message.toStdString()), code (codeToUse) {}
    ExitCode code;
};

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
};

// The whole frames a WAV file holds after the start of its data chunk: fewer
// than its header promises when the file was cut short, and then JUCE's reader
// would pad the rest with silence. Walks the chunks as that reader does; a file
// whose data chunk is not found is taken at its header's word.
juce::int64 wavFramesHeld (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto bytesPerFrame = (juce::int64) reader.numChannels * reader.bitsPerSample / 8;
    juce::FileInputStream in (file);

    if (bytesPerFrame <= 0 || in.failedToOpen())
        return reader.lengthInSamples;

    in.skipNextBytes (12); // "RIFF" or "RF64", the size and "WAVE", which the reader checked

    while (! in.isExhausted())
    {
        const auto id = (juce::uint32) in.readInt();
        const auto size = (juce::uint32) in.readInt();

        if (id == juce::ByteOrder::littleEndianInt ("data"))
            return (in.getTotalLength() - in.getPosition()) / bytesPerFrame;

        in.setPosition (in.getPosition() + size + (size & 1));
    }

    return reader.lengthInSamples;
}

Audio readAudio (const juce::File& file)
{
    if (file.isDirectory())
        throw RenderError ("cannot read '" + file.getFullPathName() + "': it is a directory", badInput);
    if (! file.existsAsFile())
        throw RenderError ("cannot read '" + file.getFullPathName() + "': no such file", badInput);

    juce::AudioFormatManager formats;
    auto* wav = new juce::WavAudioFormat();
    formats.registerFormat (wav, true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw RenderError ("cannot read '" + file.getFullPathName() + "': not a WAV, AIFF or FLAC file", badInput);
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ("'" + file.getFullPathName() + "' has " + juce::String (reader->numChannels)
                               + " channels; only mono and stereo are supported", badInput);

    const auto promised = reader->lengthInSamples;
    const auto held = reader->getFormatName() == wav->getFormatName() ? std::min (promised, wavFramesHeld (file, *reader))
                                                                       : promised;

    if (held > std::numeric_limits<int>::max() || reader->sampleRate <= 0)
        throw RenderError ("'" + file.getFullPathName() + "' is too long or has no sample rate", badInput);
    if (held <= 0)
        throw RenderError ("'" + file.getFullPathName() + "' holds no audio", badInput);
    if (held < promised)
        std::fprintf (stderr, "vesper-render: warning: %s is cut short: header says %.1f s, the file holds %.1f s\n",
                      file.getFileName().toRawUTF8(), (double) promised / reader->sampleRate,
                      (double) held / reader->sampleRate);

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize ((int) reader->numChannels, (int) held);
    if (! reader->read (&audio.samples, 0, (int) held, 0, true, true))
        throw RenderError ("cannot read the audio in '" + file.getFullPathName() + "'", badInput);
    return audio;
}

// Writes to a temporary file beside the target and renames it into place, so
// that a failed render never leaves a partial file under the requested name.
void writeAudio (const Audio& audio, const juce::File& file, RenderOptions::SampleFormat wavFormat)
{
    const auto isFlac = file.hasFileExtension ("flac");
    std::unique_ptr<juce::AudioFormat> format;
    if (isFlac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    const auto bits = isFlac || wavFormat == RenderOptions::SampleFormat::int24 ? 24 : 32;
    const juce::TemporaryFile temporary (file);

    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw RenderError ("cannot write '" + file.getFullPathName() + "'", cannotWrite);

        // JUCE writes 32-bit WAV as IEEE float and 24-bit as integers.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), audio.sampleRate, (unsigned int) audio.samples.getNumChannels(),
                                     bits, {}, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        if (writer == nullptr)
            throw RenderError ("cannot write " + juce::String (bits) + "-bit audio at "
                                   + juce::String (audio.sampleRate) + " Hz to '" + file.getFullPathName() + "'", cannotWrite);
        if (! writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples()))
            throw RenderError ("cannot write '" + file.getFullPathName() + "'", cannotWrite);
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot write '" + file.getFullPathName() + "'", cannotWrite);
}

void restoreState (LarkspurAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock blob;
    if (! file.loadFileAsData (blob))
        throw RenderError ("cannot read the state file '" + file.getFullPathName() + "'", badInput);

    // The processor ignores blobs it cannot read, as a host expects; here the
    // user asked for this file, so say so instead of rendering without it.
    const auto size = (int) std::min (blob.getSize(), (size_t) std::numeric_limits<int>::max());
    if (! StateReader::read (blob.getData(), size).isValid())
        throw RenderError ("'" + file.getFullPathName() + "' is not a Vesper Comp state", badInput);

    processor.setStateInformation (blob.getData(), size);
}

class ProgressBar
{
public:
    explicit ProgressBar (bool shouldShow) : enabled (shouldShow) {}

    void update (double fraction)
    {
        const auto percent = (int) (fraction * 100.0);
        if (! enabled || percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), percent);
        if (percent == 100)
            std::fputs ("\n", stderr);
        std::fflush (stderr);
    }

private:
    static constexpr int width = 40;
    bool enabled;
    int lastPercent = -1;
};

int run (const juce::StringArray& args)
{
    LarkspurAudioProcessor processor;

    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        ids.add (static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());

    const auto options = parseRenderOptions (args, ids);

    if (options.stateIn != juce::File())
        restoreState (processor, options.stateIn);
    if (options.preset)
        applyFactoryPreset (processor.parameters, *options.preset - 1);
    for (const auto& [id, value] : options.settings)
        if (const auto limited = setPlainValue (processor, id, value))
            std::fprintf (stderr, "vesper-render: warning: %s=%g is out of range; using %g\n",
                          id.toRawUTF8(), (double) value, (double) *limited);

    auto audio = options.demo ? Audio { makeDemoClip (48000.0), 48000.0 } : readAudio (options.input);

    const auto seconds = audio.samples.getNumSamples() / audio.sampleRate;
    ProgressBar progressBar (! options.quiet && seconds > 5.0 && isatty (fileno (stderr)));
    const auto summary = renderInPlace (processor, audio.samples, audio.sampleRate, options.blockSize,
                                        [&] (double fraction) { progressBar.update (fraction); });

    writeAudio (audio, options.output, options.wavFormat);

    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        const juce::TemporaryFile temporary (options.stateOut);
        if (! temporary.getFile().replaceWithData (blob.getData(), blob.getSize())
            || ! temporary.overwriteTargetFileWithTemporary())
            throw RenderError ("cannot write the state file '" + options.stateOut.getFullPathName() + "'", cannotWrite);
    }

    if (! options.quiet)
        std::printf ("%s: %.1f s, in peak %.1f dBFS RMS %.1f dBFS, out peak %.1f dBFS RMS %.1f dBFS, "
                     "largest gain reduction %.1f dB\n",
                     options.output.getFileName().toRawUTF8(), seconds, (double) summary.peakInDb, (double) summary.rmsInDb,
                     (double) summary.peakOutDb, (double) summary.rmsOutDb, (double) summary.largestReductionDb);
    return success;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::fputs (renderUsage(), stdout);
        return success;
    }

    try
    {
        return run (args);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "vesper-render: %s\n%s", e.what(), renderUsage());
        return badCommandLine;
    }
    catch (const RenderError& e)
    {
        std::fprintf (stderr, "vesper-render: %s\n", e.what());
        return e.code;
    }
}
