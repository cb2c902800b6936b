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

// A JUCE application, so that JUCE's message loop runs on every platform: the
// pictures are taken once the editor's meter, a timer, has sampled the
// processor.
class Screenshot final : public juce::JUCEApplication,
                         private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "vesper-screenshot"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        if (arguments.size() != 1)
        {
            std::fputs ("usage: vesper-screenshot FOLDER\n", stderr);
            finish (2);
            return;
        }
        folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]);
        folder.createDirectory();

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

        editor.reset (processor.createEditor());
        startTimer (350);
    }

    void shutdown() override { editor.reset(); }

private:
    void timerCallback() override
    {
        stopTimer();
        const auto one = folder.getChildFile ("editor.png"), two = folder.getChildFile ("editor@2x.png");
        if (writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), one)
            && writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), two))
        {
            std::printf ("wrote %s and %s\n", one.getFullPathName().toRawUTF8(), two.getFullPathName().toRawUTF8());
            finish (0);
        }
        else
        {
            std::fprintf (stderr, "vesper-screenshot: cannot write into %s\n", folder.getFullPathName().toRawUTF8());
            finish (4);
        }
    }

    void finish (int status)
    {
        setApplicationReturnValue (status);
        quit();
    }

    juce::File folder;
    LarkspurAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

// What START_JUCE_APPLICATION writes, which JUCE refuses in code built with a
// plug-in's settings, as this tool is.
int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new Screenshot(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
