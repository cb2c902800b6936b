#include "RenderOptions.h"

#include <cmath>
#include <filesystem>

namespace
{
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    value = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

int parseInteger (const juce::String& option, const juce::String& text, int min, int max)
{
    double value = 0;
    if (! parseNumber (text, value) || std::floor (value) < value || value < min || value > max)
        throw UsageError ((option + " takes a whole number from " + juce::String (min) + " to "
                           + juce::String (max) + ", not '" + text + "'").toStdString());
    return (int) value;
}

// True when writing `output` would replace `input`: the same file, also through
// a symbolic or a hard link. An output that does not exist yet is a new file.
bool isSameFile (const juce::File& input, const juce::File& output)
{
    std::error_code error;
    return std::filesystem::equivalent (input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), error);
}
} // namespace

const char* renderUsage()
{
    return "usage: vesper-render [options] INPUT OUTPUT\n"
           "       vesper-render --demo [options] [OUTPUT]\n"
           "\n"
           "Runs Vesper Comp over an audio file as a host would. Reads WAV, AIFF and FLAC\n"
           "(mono or stereo); writes WAV (32-bit float, or 24-bit with --bits 24) or FLAC (24-bit).\n"
           "\n"
           "  --set ID=VALUE    set a parameter to a plain value (threshold=-24, boost2=1, ...)\n"
           "  --preset N        apply factory preset N (1 to 10) as the editor does\n"
           "  --state-in FILE   start from a saved plug-in state\n"
           "  --state-out FILE  save the plug-in state after rendering\n"
           "  --block N         block size, 1 to 65536 (default 512)\n"
           "  --bits 24|32      WAV sample format (default 32, float)\n"
           "  --demo            render a synthesised drum clip instead of INPUT\n"
           "  --quiet           print nothing but errors\n";
}

RenderOptions parseRenderOptions (const juce::StringArray& args, const juce::StringArray& knownIds)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw UsageError ((arg + " needs a value").toStdString());
            return args[++i];
        };

        if (arg == "--set")
        {
            const auto assignment = next();
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);

            if (! assignment.contains ("="))
                throw UsageError (("--set takes ID=VALUE, not '" + assignment + "'").toStdString());
            if (! knownIds.contains (id))
                throw UsageError (("unknown parameter '" + id + "'; known: " + knownIds.joinIntoString (", ")).toStdString());

            double value = 0;
            if (! parseNumber (text, value))
                throw UsageError (("the value of " + id + " is not a number: '" + text + "'").toStdString());

            options.settings.emplace_back (id, (float) value);
        }
        else if (arg == "--preset")    options.preset = parseInteger (arg, next(), 1, 10);
        else if (arg == "--block")     options.blockSize = parseInteger (arg, next(), 1, 65536);
        else if (arg == "--bits")
        {
            const auto bits = parseInteger (arg, next(), 24, 32);
            if (bits != 24 && bits != 32)
                throw UsageError ("--bits takes 24 or 32");
            options.wavFormat = bits == 24 ? RenderOptions::SampleFormat::int24 : RenderOptions::SampleFormat::float32;
        }
        else if (arg == "--state-in")  options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--state-out") options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (next());
        else if (arg == "--demo")      options.demo = true;
        else if (arg == "--quiet")     options.quiet = true;
        else if (arg.startsWith ("--")) throw UsageError (("unknown option " + arg).toStdString());
        else                           positional.add (arg);
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (options.demo)
    {
        if (positional.size() > 1)
            throw UsageError ("--demo takes at most an OUTPUT file");
        options.output = cwd.getChildFile (positional.isEmpty() ? "vesper-demo.wav" : positional[0]);
    }
    else
    {
        if (positional.size() != 2)
            throw UsageError ("expected INPUT and OUTPUT files");
        options.input = cwd.getChildFile (positional[0]);
        options.output = cwd.getChildFile (positional[1]);
    }

    const auto extension = options.output.getFileExtension().toLowerCase();
    if (extension != ".wav" && extension != ".flac")
        throw UsageError (("the output must be a .wav or .flac file, not '" + options.output.getFileName() + "'").toStdString());
    if (! options.demo && isSameFile (options.input, options.output))
        throw UsageError (("the output '" + options.output.getFullPathName()
                           + "' is the input file; the render would replace it").toStdString());

    return options;
}
