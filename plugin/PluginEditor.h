#pragma once

#include "Controls.h"
#include "GainReductionMeter.h"
#include "KnobLookAndFeel.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>

class LarkspurAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::ComboBox::Listener,
                                     private juce::Timer
{
public:
    explicit LarkspurAudioProcessorEditor (LarkspurAudioProcessor&);

    // The same window with other pictures; a null image stands for one that
    // did not decode.
    LarkspurAudioProcessorEditor (LarkspurAudioProcessor&, juce::Image background, juce::Image knobStrip);

    ~LarkspurAudioProcessorEditor() override;

    // Where the meter reads the gain change in dB (negative while the
    // compressor reduces gain): the processor's latest block, unless a UI
    // that hears of the audio otherwise (LV2's, from a port) says.
    void showGainChangeFrom (std::function<float()> readGainChangeDb) { gainChangeDb = std::move (readGainChangeDb); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;

    // How often the meter samples the processor, and how many readings it keeps.
    static constexpr int meterIntervalMs = 100;
    static constexpr size_t meterHistoryLength = 10;

private:
    void timerCallback() override;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // Each attachment is declared after its control, so that it goes first.
    LarkspurAudioProcessor& audioProcessor;

    Knob dryWetKnob;
    std::unique_ptr<SliderAttachment> dryWetAttachment;
    Knob lumizerKnob;
    std::unique_ptr<SliderAttachment> lumizerAttachment;

    BoostSwitch boost1Button { "+1 dB", "Boost +1 dB" };
    BoostSwitch boost2Button { "+2 dB", "Boost +2 dB" };
    BoostSwitch boost3Button { "+3 dB", "Boost +3 dB" };

    juce::ComboBox presetBox;
    std::unique_ptr<ComboBoxAttachment> presetAttachment;
    std::unique_ptr<ButtonAttachment> boost1Attachment;
    std::unique_ptr<ButtonAttachment> boost2Attachment;
    std::unique_ptr<ButtonAttachment> boost3Attachment;

    LookAndFeel knobLookAndFeel;
    juce::Image backgroundImage;

    std::function<float()> gainChangeDb;
    std::deque<float> gainReductionHistory;
    GainReductionMeter gainReductionMeter;

    KeyboardEntry keyboardEntry { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkspurAudioProcessorEditor)
};
