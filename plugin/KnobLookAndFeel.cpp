#include "KnobLookAndFeel.h"

#include <cmath>

LookAndFeel::LookAndFeel (juce::Image strip) : knobStrip (std::move (strip)) {}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                    float, float, juce::Slider&)
{
    if (! knobStrip.isValid())
        return;

    const auto frameSize = knobStrip.getWidth();
    const auto numFrames = knobStrip.getHeight() / frameSize;

    // Rounded up, so that only the exact minimum shows the first frame.
    const auto frame = (int) std::ceil ((float) (numFrames - 1) * sliderPosProportional);

    // The largest square that fits the area, centred in it.
    const auto radius = (float) juce::jmin (width / 2.0, height / 2.0);
    const auto side = (int) (radius * 2.0f);
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;

    g.drawImage (knobStrip, (int) (centreX - radius), (int) (centreY - radius), side, side,
                 0, frame * frameSize, frameSize, frameSize, false);
}
