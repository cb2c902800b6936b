#include "GainReductionMeter.h"

#include "dsp/Decibels.h"

#include <cmath>

GainReductionMeter::GainReductionMeter()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    setTitle ("Meter");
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

    // The spoken reduction, in tenths of a dB, follows the bar at most once every spokenIntervalMs.
    const auto now = clock();
    const auto tenths = std::round (current * 10.0f) / 10.0f;
    if (now - lastSpokenChangeMs < spokenIntervalMs || vesper::isSameValue (tenths, spoken))
        return;

    spoken = tenths;
    lastSpokenChangeMs = now;
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::String GainReductionMeter::getSpokenText() const
{
    return "gain reduction " + juce::String (spoken, 1) + " dB";
}

namespace
{
class SpokenReduction final : public juce::AccessibilityTextValueInterface
{
public:
    explicit SpokenReduction (const GainReductionMeter& m) : meter (m) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return meter.getSpokenText(); }
    void setValueAsString (const juce::String&) override {}

private:
    const GainReductionMeter& meter;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> GainReductionMeter::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::progressBar, juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<SpokenReduction> (*this) });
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
