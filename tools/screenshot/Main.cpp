// vesper-screenshot: renders the editor as a user sees it, at 1x and 2x, for
// the README. Run it under a virtual display: xvfb-run vesper-screenshot docs

#include "FactoryPresets.h"
#include "PluginEditor.h"

#include <cstdio>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::PNGImageFormat png;
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Takes the pictures once the editor's meter has sampled the processor.
struct Photographer : juce::Timer
{
    juce::Component& editor;
    juce::File folder;
    bool ok = false;

    Photographer (juce::Component& e, juce::File f) : editor (e), folder (std::move (f)) { startTimer (350); }

    void timerCallback() override
    {
        stopTimer();
        ok = writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), folder.getChildFile ("editor.png"))
          && writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 2.0f), folder.getChildFile ("editor@2x.png"));
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fputs ("usage: vesper-screenshot FOLDER\n", stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    LarkspurAudioProcessor processor;
    applyFactoryPreset (processor.parameters, 2);
    processor.parameters.getParameter (ParameterIDs::lumizer)->setValueNotifyingHost (0.6f);

    // A loud passage, so that the meter shows the compressor at work.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, 0.5f * std::sin ((float) (block * 512 + i) * 0.03f));
        processor.processBlock (audio, midi);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    Photographer photographer (*editor, folder);
    juce::MessageManager::getInstance()->runDispatchLoop();

    if (! photographer.ok)
    {
        std::fprintf (stderr, "vesper-screenshot: cannot write into %s\n", folder.getFullPathName().toRawUTF8());
        return 4;
    }
    std::printf ("wrote %s and %s\n", folder.getChildFile ("editor.png").getFullPathName().toRawUTF8(),
                 folder.getChildFile ("editor@2x.png").getFullPathName().toRawUTF8());
    return 0;
}
