#include "Artwork.h"

#include "PictureLoader.h"

#include <zlib.h>

#include <vector>

namespace Artwork
{
namespace
{
const juce::Colour titleTop { 0xff751919 }, titleBottom { 0xffe52a21 };
const juce::Colour panelTop { 0xff701dca }, panelMiddle { 0xffff1514 }, panelBottom { 0xff781d1d };
const juce::Colour ringBase { 0xffce4553 };

// The ring of a knob frame, in 1296ths of the frame: centre, radii and the
// angles of its ends measured clockwise from the top.
constexpr float ringCentreX = 655.0f / 1296.0f, ringCentreY = 674.0f / 1296.0f;
constexpr float ringInner = 359.0f / 1296.0f, ringOuter = 416.0f / 1296.0f;
constexpr float ringStartDegrees = -140.0f, ringEndDegrees = 141.0f;

// Text as outlines, scaled so that its capitals are `capHeight` pixels tall.
juce::Path textPath (juce::Typeface::Ptr typeface, const juce::String& text, float capHeight)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (juce::FontOptions (typeface).withHeight (100.0f)), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);

    juce::GlyphArrangement capital;
    capital.addLineOfText (juce::Font (juce::FontOptions (typeface).withHeight (100.0f)), "H", 0.0f, 0.0f);
    juce::Path capitalPath;
    capital.createPath (capitalPath);

    const auto scale = capHeight / capitalPath.getBounds().getHeight();
    path.applyTransform (juce::AffineTransform::scale (scale).translated (0.0f, -capitalPath.getBounds().getY() * scale));
    return path; // capitals now span y = 0 to capHeight
}

void fillCentredText (juce::Graphics& g, juce::Typeface::Ptr typeface, const juce::String& text, float capHeight,
                      juce::Point<float> centre)
{
    const auto path = textPath (typeface, text, capHeight);
    const auto bounds = path.getBounds();
    g.fillPath (path, juce::AffineTransform::translation (centre.x - bounds.getCentreX(), centre.y - capHeight * 0.5f));
}

void drawPanel (juce::Graphics& g)
{
    constexpr float w = backgroundWidth, h = backgroundHeight;

    g.setGradientFill (juce::ColourGradient (titleTop, 0.0f, 0.0f, titleBottom, 0.0f, 35.0f, false));
    g.fillRect (0.0f, 0.0f, w, 36.0f);

    juce::ColourGradient panel (panelTop, 0.0f, 37.0f, panelBottom, 0.0f, 353.0f, false);
    panel.addColour ((177.0 - 37.0) / (353.0 - 37.0), panelMiddle);
    g.setGradientFill (panel);
    g.fillRect (0.0f, 36.0f, w, h - 36.0f);

    // A hairline where the title bar meets the panel, lit from above.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0.0f, 35.0f, w, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.fillRect (0.0f, 36.0f, w, 1.0f);

    // A soft vignette towards the panel's lower corners.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, w * 0.5f, 190.0f,
                                             juce::Colours::black.withAlpha (0.28f), 0.0f, h, true));
    g.fillRect (0.0f, 36.0f, w, h - 36.0f);
}

bool writeChunk (juce::OutputStream& out, const char* type, const void* data, size_t size)
{
    auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);
    crc = crc32 (crc, static_cast<const Bytef*> (data), (uInt) size);
    return out.writeIntBigEndian ((int) size) && out.write (type, 4) && out.write (data, size)
        && out.writeIntBigEndian ((int) (juce::uint32) crc);
}

// Where a knob's ring sits in the editor: knob areas are 200 pixels square.
juce::Point<float> ringCentreInEditor (const KnobPlacement& knob)
{
    return knob.centre + juce::Point<float> ((ringCentreX - 0.5f) * 200.0f, (ringCentreY - 0.5f) * 200.0f);
}

// A recessed well just outside each knob's ring, so the knob sits in the panel.
void drawKnobWell (juce::Graphics& g, juce::Point<float> centre)
{
    const auto radius = 68.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), centre.x, centre.y - radius,
                                             juce::Colours::white.withAlpha (0.12f), centre.x, centre.y + radius, false));
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
}

// Small ticks between the ring and each digit.
void drawScaleTicks (juce::Graphics& g, const KnobPlacement& knob)
{
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    for (int i = 0; i <= 20; ++i)
    {
        const auto degrees = ringStartDegrees + (ringEndDegrees - ringStartDegrees) * (float) i / 20.0f;
        const auto angle = juce::degreesToRadians (degrees);
        const auto major = i % 5 == 0;
        const auto inner = major ? 70.0f : 72.0f, outer = 77.0f;
        const auto direction = juce::Point<float> (std::sin (angle), -std::cos (angle));
        const auto centre = ringCentreInEditor (knob);
        g.drawLine (juce::Line<float> (centre + direction * inner, centre + direction * outer), major ? 1.6f : 0.9f);
    }
}

// A recessed slot along the bottom right, where the editor shows its meter.
void drawMeterSlot (juce::Graphics& g)
{
    const juce::Rectangle<float> slot (320.0f, 308.0f, 220.0f, 22.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (slot, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRoundedRectangle (slot.translated (0.0f, 0.5f), 5.0f, 1.0f);
}

// The picture's edges: the last column almost clear, the bottom rows faded.
void fadeEdges (juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto scaleAlpha = [&pixels] (int x, int y, float alpha)
    {
        const auto c = pixels.getPixelColour (x, y);
        pixels.setPixelColour (x, y, c.withMultipliedAlpha (alpha));
    };

    for (int y = 0; y < image.getHeight(); ++y)
    {
        scaleAlpha (image.getWidth() - 1, y, 0.08f);
        scaleAlpha (image.getWidth() - 2, y, 0.96f);
    }
    for (int x = 0; x < image.getWidth(); ++x)
    {
        scaleAlpha (x, image.getHeight() - 3, 249.0f / 255.0f);
        scaleAlpha (x, image.getHeight() - 1, 68.0f / 255.0f);
    }
}
} // namespace

const KnobPlacement knobPlacements[2] = {
    { { 146.0f, 190.0f }, { { 52, 232 }, { 52, 157 }, { 148, 103 }, { 238, 156 }, { 238, 232 } }, { 148.0f, 275.0f }, "DRY/WET" },
    { { 399.0f, 190.0f }, { { 304, 232 }, { 304, 155 }, { 400, 103 }, { 490, 156 }, { 490, 232 } }, { 405.0f, 275.0f }, "LUMIZER" },
};

juce::Typeface::Ptr loadTypeface()
{
    juce::MemoryBlock font;
    if (! juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf").loadFileAsData (font))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (font.getData(), font.getSize());
}

juce::Image drawBackground (juce::Typeface::Ptr typeface)
{
    juce::Image image (juce::Image::ARGB, backgroundWidth, backgroundHeight, true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        drawPanel (g);
        drawMeterSlot (g);

        for (const auto& knob : knobPlacements)
        {
            drawKnobWell (g, ringCentreInEditor (knob));
            drawScaleTicks (g, knob);
        }

        g.setColour (juce::Colours::white);
        const auto title = textPath (typeface, "VESPER COMP", 12.0f);
        g.fillPath (title, juce::AffineTransform::translation (20.0f - title.getBounds().getX(), 13.0f));

        for (const auto& knob : knobPlacements)
        {
            for (int digit = 0; digit < 5; ++digit)
                fillCentredText (g, typeface, juce::String (digit), 12.0f, knob.digitCentres[digit]);

            fillCentredText (g, typeface, knob.label, 12.0f, knob.labelCentre);
        }
    }

    fadeEdges (image);
    return image;
}

void drawKnobFrame (juce::Graphics& g, float size, int index, int numFrames)
{
    const auto proportion = numFrames > 1 ? (float) index / (float) (numFrames - 1) : 0.0f;
    const juce::Point<float> ringCentre (ringCentreX * size, ringCentreY * size);
    const auto ringRadius = (ringInner + ringOuter) * 0.5f * size;
    const auto ringWidth = (ringOuter - ringInner) * size;

    const auto arc = [&] (float fromDegrees, float toDegrees)
    {
        juce::Path path;
        path.addCentredArc (ringCentre.x, ringCentre.y, ringRadius, ringRadius, 0.0f,
                            juce::degreesToRadians (fromDegrees), juce::degreesToRadians (toDegrees), true);
        return path;
    };
    const juce::PathStrokeType stroke (ringWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The ring: its base colour, then the white fill growing clockwise.
    g.setColour (ringBase);
    g.strokePath (arc (ringStartDegrees, ringEndDegrees), stroke);
    if (index > 0)
    {
        g.setColour (juce::Colours::white);
        g.strokePath (arc (ringStartDegrees, ringStartDegrees + (ringEndDegrees - ringStartDegrees) * proportion), stroke);
    }

    // The sphere: a soft shadow, a dark-red body lit from the upper left, and
    // a glossy highlight.
    const auto radius = ringInner * size * 0.86f;
    const auto sphere = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (ringCentre);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), ringCentre.x, ringCentre.y + radius * 0.12f,
                                             juce::Colours::transparentBlack, ringCentre.x, ringCentre.y + radius * 1.2f, true));
    g.fillEllipse (sphere.expanded (radius * 0.12f).translated (0.0f, radius * 0.08f));

    juce::ColourGradient body (juce::Colour (0xffd8343a), ringCentre.x - radius * 0.35f, ringCentre.y - radius * 0.45f,
                               juce::Colour (0xff2a0507), ringCentre.x + radius * 0.55f, ringCentre.y + radius * 0.9f, true);
    body.addColour (0.45, juce::Colour (0xff8e1419));
    g.setGradientFill (body);
    g.fillEllipse (sphere);

    // The raised seam, turning with the value: leaning right at the minimum,
    // upright half way, leaning left at the maximum.
    const auto seamAngle = juce::degreesToRadians (45.0f * (1.0f - 2.0f * proportion));
    const auto seam = juce::AffineTransform::rotation (seamAngle, ringCentre.x, ringCentre.y);
    const auto seamRect = juce::Rectangle<float> (radius * 0.16f, radius * 1.9f).withCentre (ringCentre);
    juce::Path seamPath;
    seamPath.addRoundedRectangle (seamRect, radius * 0.08f);
    // Lit on its left edge, shaded on its right.
    juce::FillType seamFill (juce::ColourGradient (juce::Colour (0xffe2545a), seamRect.getX(), ringCentre.y,
                                                   juce::Colour (0xff3a080a), seamRect.getRight(), ringCentre.y, false));
    seamFill.transform = seam;
    g.setFillType (seamFill);
    g.fillPath (seamPath, seam);

    juce::Path sphereClip;
    sphereClip.addEllipse (sphere);
    g.saveState();
    g.reduceClipRegion (sphereClip);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.55f), ringCentre.x - radius * 0.3f, ringCentre.y - radius * 0.55f,
                                             juce::Colours::white.withAlpha (0.0f), ringCentre.x - radius * 0.3f, ringCentre.y + radius * 0.05f, true));
    g.fillEllipse (juce::Rectangle<float> (radius * 1.1f, radius * 0.75f).withCentre (ringCentre.translated (-radius * 0.22f, -radius * 0.45f)));
    g.restoreState();

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (sphere, 1.0f);
}

juce::Image drawKnobStrip (int frameSize, int numFrames)
{
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * numFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);

    for (int index = 0; index < numFrames; ++index)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, index * frameSize, frameSize, frameSize);
        g.setOrigin (0, index * frameSize);
        drawKnobFrame (g, (float) frameSize, index, numFrames);
    }

    return strip;
}
juce::Image drawIcon (juce::Typeface::Ptr typeface, int size)
{
    // A square of the background around the knob, the knob's 200 pixels and
    // 20 more on each side.
    constexpr float knobSize = 200.0f, side = knobSize + 40.0f;
    const auto area = juce::Rectangle<float> (side, side).withCentre (knobPlacements[0].centre).toNearestInt();
    const auto scale = (float) size / side;

    juce::Image icon (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (icon);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (drawBackground (typeface), 0, 0, size, size, area.getX(), area.getY(), area.getWidth(), area.getHeight());

    const auto knobPixels = knobSize * scale;
    const auto margin = ((float) size - knobPixels) * 0.5f;
    g.addTransform (juce::AffineTransform::translation (margin, margin));
    drawKnobFrame (g, knobPixels, knobFrames / 2, knobFrames);
    return icon;
}

bool writePicture (const juce::Image& image, int rowsPerChunk, juce::OutputStream& out)
{
    const auto width = image.getWidth(), height = image.getHeight();
    if (rowsPerChunk <= 0 || height % rowsPerChunk != 0)
        return false;

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    for (const auto byte : { 8, 6, 0, 0, 0 }) // 8-bit RGBA, deflate, standard filters, not interlaced
        header.writeByte ((char) byte);
    if (! out.write (PictureLoader::pngSignature, sizeof (PictureLoader::pngSignature)) || ! writeChunk (out, "IHDR", header.getData(), header.getDataSize()))
        return false;

    // Level 3 with unfiltered rows inflates fastest of the settings measured,
    // at about 1.3 times the size of the best compression.
    z_stream stream {};
    if (deflateInit (&stream, 3) != Z_OK)
        return false;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    std::vector<juce::uint8> rows ((size_t) rowsPerChunk * ((size_t) width * 4 + 1)), block (1 << 16), compressed;
    auto written = true;

    for (int first = 0; written && first < height; first += rowsPerChunk)
    {
        auto* dest = rows.data();
        for (int y = first; y < first + rowsPerChunk; ++y)
        {
            *dest++ = 0; // no filter
            for (int x = 0; x < width; ++x)
            {
                const auto colour = pixels.getPixelColour (x, y); // unpremultiplied, as PNG stores it
                *dest++ = colour.getRed();
                *dest++ = colour.getGreen();
                *dest++ = colour.getBlue();
                *dest++ = colour.getAlpha();
            }
        }

        // A full flush after each chunk but the last, so that the next one
        // refers to nothing before it.
        const auto flush = first + rowsPerChunk == height ? Z_FINISH : Z_FULL_FLUSH;
        stream.next_in = rows.data();
        stream.avail_in = (uInt) rows.size();
        compressed.clear();
        do
        {
            stream.next_out = block.data();
            stream.avail_out = (uInt) block.size();
            deflate (&stream, flush);
            compressed.insert (compressed.end(), block.data(), stream.next_out);
        } while (stream.avail_out == 0);

        written = writeChunk (out, "IDAT", compressed.data(), compressed.size());
    }

    deflateEnd (&stream);
    return written && writeChunk (out, "IEND", "", 0);
}
} // namespace Artwork
