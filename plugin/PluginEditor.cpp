#include "PluginEditor.h"

#include "BinaryData.h"
#include "FactoryPresets.h"
#include "PictureLoader.h"
#include "dsp/InputDrive.h"

#include <algorithm>
#include <cmath>

namespace
{
// The knobs' values as a screen reader reads them: Dry/Wet as its step and
// the share of compressed signal it mixes in, Lumizer as its number.
juce::String dryWetText (double step)
{
    const auto percent = vesper::mixStepFor ((float) step).wetAmount * 100.0f;
    const auto decimals = vesper::isSameValue (percent, std::round (percent)) ? 0 : 1;
    return "step " + juce::String (juce::roundToInt (step)) + ", " + juce::String (percent, decimals) + " % wet";
}

juce::String lumizerText (double value) { return juce::String (value, 2); }
} // namespace

LarkspurAudioProcessorEditor::LarkspurAudioProcessorEditor (LarkspurAudioProcessor& p)
    : LarkspurAudioProcessorEditor (p,
                                    PictureLoader::load (BinaryData::background_png, BinaryData::background_pngSize),
                                    PictureLoader::load (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize))
{
}

LarkspurAudioProcessorEditor::LarkspurAudioProcessorEditor (LarkspurAudioProcessor& p, juce::Image background,
                                                            juce::Image knobStrip)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      dryWetKnob ("Dry/Wet", 1.0, dryWetText),
      lumizerKnob ("Lumizer", 0.1, lumizerText),
      knobLookAndFeel (std::move (knobStrip))
{
    // What screen readers read of the window, and the order in which Tab
    // (and a reader's navigation) visits its controls: as they are read,
    // the preset box at the top, the knobs left to right, then the boosts.
    // Only Tab and a reader give a control the keyboard, never a click on it
    // or on the window (keyboardEntry), so that a host's keys stay the host's.
    setTitle ("Vesper Comp");
    setDescription ("Compressor with a tone shelf and saturation: factory preset, Dry/Wet and Lumizer knobs, "
                    "three input boost switches and a gain reduction meter.");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setMouseClickGrabsKeyboardFocus (false);
    presetBox.setTitle ("Factory preset");
    int focusOrder = 0;
    for (juce::Component* control : std::initializer_list<juce::Component*> { &presetBox, &dryWetKnob, &lumizerKnob, &boost1Button,
                                                                              &boost2Button, &boost3Button, &gainReductionMeter })
    {
        control->setExplicitFocusOrder (++focusOrder);
        control->setMouseClickGrabsKeyboardFocus (false);
    }

    for (int index = 0; index < (int) factoryPresets.size(); ++index)
        presetBox.addItem (factoryPresets[(size_t) index].name, index + 1);

    // The editor listens before the attachment exists, so it hears every
    // change of selection before the attachment writes "preset".
    presetBox.addListener (this);
    addAndMakeVisible (presetBox);
    presetAttachment = std::make_unique<ComboBoxAttachment> (audioProcessor.parameters, ParameterIDs::preset, presetBox);

    backgroundImage = std::move (background);
    setSize (561, 354);

    for (auto* knob : { &dryWetKnob, &lumizerKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 60, 20);
        addAndMakeVisible (*knob);
        knob->setLookAndFeel (&knobLookAndFeel);
    }

    for (auto* button : { &boost1Button, &boost2Button, &boost3Button })
        button->setClickingTogglesState (true);

    dryWetAttachment = std::make_unique<SliderAttachment> (audioProcessor.parameters, ParameterIDs::dryWet, dryWetKnob);
    lumizerAttachment = std::make_unique<SliderAttachment> (audioProcessor.parameters, ParameterIDs::lumizer, lumizerKnob);
    boost1Attachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters, ParameterIDs::boost1, boost1Button);
    boost2Attachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters, ParameterIDs::boost2, boost2Button);
    boost3Attachment = std::make_unique<ButtonAttachment> (audioProcessor.parameters, ParameterIDs::boost3, boost3Button);

    // Joined before they are children, so that a restored state with several
    // boosts on shows them as they are until the next click.
    for (auto* button : { &boost1Button, &boost2Button, &boost3Button })
        button->setRadioGroupId (1);

    for (auto* button : { &boost1Button, &boost2Button, &boost3Button })
        addAndMakeVisible (*button);

    gainChangeDb = [&p] { return p.appliedGainChangeDb(); };
    addAndMakeVisible (gainReductionMeter);
    startTimer (meterIntervalMs);
}

LarkspurAudioProcessorEditor::~LarkspurAudioProcessorEditor()
{
    stopTimer();
    dryWetKnob.setLookAndFeel (nullptr);
    lumizerKnob.setLookAndFeel (nullptr);
}

void LarkspurAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (! backgroundImage.isValid())
    {
        g.fillAll (juce::Colours::darkgrey);
        return;
    }

    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, backgroundImage.getWidth(),
                 backgroundImage.getHeight(), false);
}

void LarkspurAudioProcessorEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    presetBox.setBounds ((w + 10) / 2, h - 348, 250, 25);
    boost1Button.setBounds (20, h - 50, 80, 30);
    boost2Button.setBounds (120, h - 50, 80, 30);
    boost3Button.setBounds (220, h - 50, 80, 30);
    dryWetKnob.setBounds (46, 90, 200, 200);
    lumizerKnob.setBounds (299, 90, 200, 200);
    gainReductionMeter.setBounds (324, 310, 212, 18); // inside the picture's slot
}

// Applies a factory preset when the user picks it. The box also changes when
// it follows "preset" (the editor opening, automation, the host's controls, a
// restored state); "preset" then already holds the entry shown, and nothing
// is written, so opening the window or restoring a project never overrides
// the five values it would set.
void LarkspurAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetBox)
        return;

    const auto itemId = presetBox.getSelectedId();
    if (itemId < 1 || itemId > (int) factoryPresets.size())
        return;

    // The parameter object itself, not the value-tree state's copy: the box may
    // be told of a change before that copy is.
    const auto index = itemId - 1;
    const auto* preset = audioProcessor.parameters.getParameter (ParameterIDs::preset);
    if (juce::roundToInt (preset->convertFrom0to1 (preset->getValue())) == index)
        return;

    applyFactoryPreset (audioProcessor.parameters, index);
}

void LarkspurAudioProcessorEditor::timerCallback()
{
    // Readings are gain changes: negative while the compressor reduces gain.
    gainReductionHistory.push_back (gainChangeDb());
    while (gainReductionHistory.size() > meterHistoryLength)
        gainReductionHistory.pop_front();

    gainReductionMeter.setReduction (-gainReductionHistory.back(),
                                     -*std::min_element (gainReductionHistory.begin(), gainReductionHistory.end()));
}
