// vesper-artwork: draws the editor's pictures and the Standalone's icon into
// resources/.

#include "Artwork.h"

#include <cstdio>

namespace
{
bool writePng (const juce::Image& image, int rowsPerChunk, const juce::File& file)
{
    const juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! Artwork::writePicture (image, rowsPerChunk, *stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2)
    {
        std::fputs ("usage: vesper-artwork RESOURCES_FOLDER\n", stderr);
        return 2;
    }

    const auto typeface = Artwork::loadTypeface();
    if (typeface == nullptr)
    {
        std::fputs ("vesper-artwork: DejaVu Sans Bold is missing; scripts/setup installs it\n", stderr);
        return 3;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    // The Standalone's icon, an ordinary PNG for desktops to read.
    {
        const auto file = folder.getChildFile ("icon.png");
        const juce::TemporaryFile temporary (file);
        juce::PNGImageFormat png;
        const auto written = [&]
        {
            auto stream = temporary.getFile().createOutputStream();
            return stream != nullptr && png.writeImageToStream (Artwork::drawIcon (typeface), *stream);
        }();
        if (! written || ! temporary.overwriteTargetFileWithTemporary())
        {
            std::fprintf (stderr, "vesper-artwork: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 4;
        }
        std::printf ("%s: %d x %d, %lld bytes\n", file.getFullPathName().toRawUTF8(), Artwork::iconSize, Artwork::iconSize,
                     (long long) file.getSize());
    }

    // The strip in chunks of one frame, decoded in parallel; the background in one.
    struct Picture { const char* name; juce::Image image; int rowsPerChunk; };
    for (const auto& [name, image, rowsPerChunk] : { Picture { "background.png", Artwork::drawBackground (typeface), Artwork::backgroundHeight },
                                                     Picture { "knobstrip.png", Artwork::drawKnobStrip(), Artwork::knobFrameSize } })
    {
        const auto file = folder.getChildFile (name);
        if (! writePng (image, rowsPerChunk, file))
        {
            std::fprintf (stderr, "vesper-artwork: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 4;
        }
        std::printf ("%s: %d x %d, %lld bytes\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight(),
                     (long long) file.getSize());
    }
    return 0;
}
