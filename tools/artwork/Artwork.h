#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws the editor's two pictures from code: the background and the knob
// filmstrip. Text is set in DejaVu Sans Bold, loaded from the file that
// scripts/setup installs, so that every machine draws the same pixels.
namespace Artwork
{
inline constexpr int backgroundWidth = 561;
inline constexpr int backgroundHeight = 354;

// 127 frames, so that the middle frame (63) is exactly half way. Frames of
// 400 pixels stay sharp at twice the editor's 200-pixel knobs and decode to
// about 81 MB.
inline constexpr int knobFrames = 127;
inline constexpr int knobFrameSize = 400;

// The centres of the editor's two knobs and the digits of their scales.
struct KnobPlacement
{
    juce::Point<float> centre;
    juce::Point<float> digitCentres[5];
    juce::Point<float> labelCentre;
    const char* label;
};

extern const KnobPlacement knobPlacements[2];

// The typeface for all text, or nullptr when the font file is missing.
juce::Typeface::Ptr loadTypeface();

juce::Image drawBackground (juce::Typeface::Ptr typeface);

// Frame `index` of `numFrames` (0 is the minimum, numFrames - 1 the maximum).
void drawKnobFrame (juce::Graphics& g, float size, int index, int numFrames);

juce::Image drawKnobStrip (int frameSize = knobFrameSize, int numFrames = knobFrames);

// The Standalone app's icon: the Dry/Wet knob at its middle position on the
// background around it, as the editor shows them.
inline constexpr int iconSize = 256;
juce::Image drawIcon (juce::Typeface::Ptr typeface, int size = iconSize);

// Writes `image` as a PNG in the form PictureLoader decodes on all cores:
// unpremultiplied 8-bit RGBA, rows unfiltered, in IDAT chunks of
// `rowsPerChunk` rows, the deflate stream fully flushed after each. False if
// `rowsPerChunk` does not divide the height, or if `out` fails.
bool writePicture (const juce::Image& image, int rowsPerChunk, juce::OutputStream& out);
} // namespace Artwork
