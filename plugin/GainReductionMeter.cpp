#include "GainReductionMeter.h"

#include "dsp/Decibels.h"

GainReductionMeter::GainReductionMeter()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

void GainReductionMeter::setReduction (float currentDb, float recentPeakDb)
{
    const auto clamp = [] (float db) { return juce::jlimit (0.0f, fullScaleDb, db); };

    if (! vesper::isSameValue (clamp (currentDb), current) || ! vesper::isSameValue (clamp (recentPeakDb), peak))
    {
        current = clamp (currentDb);
        peak = clamp (recentPeakDb);
        repaint();
    }
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto proportion = [&bounds] (float db) { return bounds.getWidth() * db / fullScaleDb; };

    // Faint graduations every 6 dB, so the bar can be read without numbers.
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    for (float db = 6.0f; db < fullScaleDb; db += 6.0f)
        g.fillRect (bounds.getRight() - proportion (db), bounds.getY() + 3.0f, 1.0f, bounds.getHeight() - 6.0f);

    if (current > 0.0f)
    {
        const auto bar = bounds.withLeft (bounds.getRight() - proportion (current)).reduced (0.0f, 3.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffd9c2), bounds.getRight(), 0.0f,
                                                 juce::Colour (0xffff6a4d), bounds.getX(), 0.0f, false));
        g.fillRoundedRectangle (bar, 2.0f);
    }

    if (peak > 0.0f)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (bounds.getRight() - proportion (peak) - 1.0f, bounds.getY() + 2.0f, 2.0f, bounds.getHeight() - 4.0f);
    }
}
