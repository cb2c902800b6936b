/*
 * Tests that the knob look-and-feel draws the right frame of a picture strip in the right square,
 * that the committed pictures match what the artwork generator draws, that those pictures have the
 * sizes and alpha edges the editor expects, and that PictureLoader decodes chunked pictures to
 * JUCE's exact pixels, refuses damaged ones and serves repeated requests from one decoded image.
 * The knob tests draw a strip of solid colours onto a clear canvas, then read the result back: the
 * frame from the colour of one pixel, and the area from every pixel with any alpha. The cache
 * tests share juce::ImageCache, so what one test loads may still be cached in another.
 */
#include "Artwork.h"
#include "BinaryData.h"
#include "KnobLookAndFeel.h"
#include "PictureLoader.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// A strip whose frames are solid, distinct colours, so that the frame drawn
// can be read back from any pixel of it.
juce::Colour frameColour (int index) { return juce::Colour ((juce::uint8) index, (juce::uint8) (255 - index), 77); }

// Frames are stacked top to bottom, each a frameSize square, so 8-pixel frames times 127 give an 8
// by 1016 image; the image starts cleared, so nothing outside a frame has alpha.
juce::Image solidStrip (int frameSize, int numFrames)
{
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * numFrames, true);
    juce::Graphics g (strip);
    for (int i = 0; i < numFrames; ++i)
    {
        g.setColour (frameColour (i));
        g.fillRect (0, i * frameSize, frameSize, frameSize);
    }
    return strip;
}

struct Drawn
{
    int frame = -1;               // -1: nothing drawn
    juce::Rectangle<int> bounds;  // where anything was drawn
};

// The canvas starts clear, so any pixel with alpha came from the look-and-feel; numFrames limits
// which frame colours the centre pixel is matched against, and an unmatched colour leaves frame at
// -1.
Drawn drawKnob (LookAndFeel& lookAndFeel, juce::Rectangle<int> area, float position, int numFrames)
{
    juce::Image canvas (juce::Image::ARGB, 320, 240, true);
    onMessageThread ([&]
    {
        juce::Graphics g (canvas);
        juce::Slider slider;
        lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position, 0.0f, 1.0f, slider);
    });

    Drawn drawn;
    // The bounds grow to the smallest rectangle holding every pixel with nonzero alpha, scanning
    // the whole 320 by 240 canvas.
    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            if (canvas.getPixelAt (x, y).getAlpha() > 0)
                drawn.bounds = drawn.bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                      : drawn.bounds.getUnion ({ x, y, 1, 1 });

    if (! drawn.bounds.isEmpty())
    {
        // The frames are solid colours, so a pixel at the centre of the drawn area, away from any
        // scaled edge, should carry the frame's exact colour.
        const auto centre = canvas.getPixelAt (drawn.bounds.getCentreX(), drawn.bounds.getCentreY());
        for (int i = 0; i < numFrames; ++i)
            if (centre == frameColour (i))
                drawn.frame = i;
    }
    return drawn;
}

// The frame is the position times 126 (the last index), with halves rounded up, e.g. 0.25 gives
// 31.5 and so 32; a 300 by 200 area gets a 200 square centred at x 50, and a 100 by 150 area at y
// 20 gets a 100 square at y 20 + 25 = 45.
TEST (KnobLookAndFeel, DrawsTheFrameOfThePositionInTheLargestCentredSquare)
{
    LookAndFeel lookAndFeel (solidStrip (8, 127));

    struct Case { float position; juce::Rectangle<int> area; int frame; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { 0.0f, { 0, 0, 200, 200 }, 0, { 0, 0, 200, 200 } },
        { 0.25f, { 0, 0, 200, 200 }, 32, { 0, 0, 200, 200 } },   // 31.5 rounded up
        { 0.5f, { 0, 0, 200, 200 }, 63, { 0, 0, 200, 200 } },
        { 0.75f, { 0, 0, 200, 200 }, 95, { 0, 0, 200, 200 } },   // 94.5 rounded up
        { 1.0f, { 0, 0, 200, 200 }, 126, { 0, 0, 200, 200 } },
        { 1.0e-6f, { 0, 0, 200, 200 }, 1, { 0, 0, 200, 200 } }, // any position above 0
        { 0.5f, { 0, 0, 300, 200 }, 63, { 50, 0, 200, 200 } },
        { 0.5f, { 0, 0, 201, 201 }, 63, { 0, 0, 201, 201 } },
        { 0.5f, { 10, 20, 100, 150 }, 63, { 10, 45, 100, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "position " << c.position << " area " << c.area.toString());
        const auto drawn = drawKnob (lookAndFeel, c.area, c.position, 127);
        EXPECT_EQ (drawn.frame, c.frame);
        EXPECT_EQ (drawn.bounds, c.bounds);
    }
}

// With 64 frames of 256 pixels the last index is 63, so 0.5 gives 31.5, rounded up to 32; a null
// picture must draw nothing at all.
TEST (KnobLookAndFeel, TakesFrameSizeAndCountFromThePicture)
{
    LookAndFeel lookAndFeel (solidStrip (256, 64));
    EXPECT_EQ (drawKnob (lookAndFeel, { 0, 0, 200, 200 }, 0.5f, 64).frame, 32); // 31.5 rounded up
    EXPECT_EQ (drawKnob (lookAndFeel, { 0, 0, 200, 200 }, 1.0f, 64).frame, 63);

    LookAndFeel nothing { juce::Image() };
    const auto drawn = drawKnob (nothing, { 0, 0, 200, 200 }, 0.5f, 1);
    EXPECT_TRUE (drawn.bounds.isEmpty());
}

// The committed pictures are what the generator draws, so that changing the
// art means changing the code.
TEST (Artwork, CommittedPicturesMatchTheGenerator)
{
    // The generator needs this typeface to draw the background and icon; without it the comparison
    // cannot run.
    const auto typeface = Artwork::loadTypeface();
    ASSERT_NE (typeface, nullptr) << "DejaVu Sans Bold is missing: run scripts/setup";

    juce::MemoryBlock icon;
    ASSERT_TRUE (juce::File (VESPER_RESOURCES_DIR).getChildFile ("icon.png").loadFileAsData (icon));

    // Each entry pairs the generator's fresh drawing with the committed file's bytes; the icon is
    // read from the resources directory rather than from BinaryData.
    struct Picture { const char* name; juce::Image drawn; const void* data; int size; };
    const Picture pictures[] = {
        { "background.png", Artwork::drawBackground (typeface), BinaryData::background_png, BinaryData::background_pngSize },
        { "knobstrip.png", Artwork::drawKnobStrip(), BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize },
        { "icon.png", Artwork::drawIcon (typeface), icon.getData(), (int) icon.getSize() },
    };

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        const auto committed = juce::ImageFileFormat::loadFrom (picture.data, (size_t) picture.size);
        ASSERT_TRUE (committed.isValid());
        ASSERT_EQ (committed.getBounds(), picture.drawn.getBounds());

        // The largest difference in any channel over all pixels may be at most 2, which absorbs
        // the rounding of PNG's unpremultiplied storage.
        const juce::Image::BitmapData a (committed, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (picture.drawn, juce::Image::BitmapData::readOnly);
        int largestDifference = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
            {
                // Premultiplied, as drawn: nearly clear edge pixels carry
                // little colour, and PNG's unpremultiplied form rounds it.
                const auto p = a.getPixelColour (x, y).getPixelARGB(), q = b.getPixelColour (x, y).getPixelARGB();
                largestDifference = std::max ({ largestDifference, std::abs (p.getRed() - q.getRed()),
                                                std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()),
                                                std::abs (p.getAlpha() - q.getAlpha()) });
            }
        EXPECT_LE (largestDifference, 2) << "run vesper-artwork resources to regenerate";
    }
}

TEST (Artwork, PicturesHaveTheFormTheEditorReliesOn)
{
    const auto background = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    const auto strip = juce::ImageCache::getFromMemory (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);

    // The strip must be whole square frames, 127 of them, at least 400 pixels wide.
    ASSERT_EQ (background.getBounds(), juce::Rectangle<int> (0, 0, 561, 354));
    EXPECT_EQ (strip.getHeight() % strip.getWidth(), 0);
    EXPECT_EQ (strip.getHeight() / strip.getWidth(), 127);
    EXPECT_GE (strip.getWidth(), 400); // sharp at twice the 200-pixel knob

    // Opaque but for the edges: the last column nearly clear, the bottom rows faded.
    EXPECT_EQ (background.getPixelAt (300, 100).getAlpha(), 255);
    // Rows 0, 50, … 350 check that the last column stays near clear and the one before it near
    // opaque.
    for (int y = 0; y < 354; y += 50)
    {
        EXPECT_LE (background.getPixelAt (560, y).getAlpha(), 29);
        EXPECT_GE (background.getPixelAt (559, y).getAlpha(), 239);
    }
    EXPECT_NEAR (background.getPixelAt (200, 351).getAlpha(), 249, 1);
    EXPECT_NEAR (background.getPixelAt (200, 353).getAlpha(), 68, 1);

    // Title bar and panel colours at their rows.
    EXPECT_EQ (background.getPixelAt (400, 0).getRed(), 0x75);
    EXPECT_GE (background.getPixelAt (275, 177).getRed(), 0xf0); // between the knobs

    // Each frame has a transparent background; the ring fills clockwise.
    const auto frame = [&strip] (int index, int x, int y) { return strip.getPixelAt (x, index * strip.getWidth() + y); };
    EXPECT_EQ (frame (0, 2, 2).getAlpha(), 0);
    EXPECT_EQ (frame (126, 2, 2).getAlpha(), 0);
    // The point is scaled to the 400-pixel frame with integer division, giving (202, 88), which is
    // off-white in the first frame and white in the last.
    const auto ringTop = juce::Point<int> (655 * 400 / 1296, (674 - 388) * 400 / 1296);
    EXPECT_NE (frame (0, ringTop.x, ringTop.y), juce::Colours::white);
    EXPECT_EQ (frame (126, ringTop.x, ringTop.y), juce::Colours::white);

    // A second request is served from the cache, without decoding again.
    const auto again = juce::ImageCache::getFromMemory (BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize);
    // Equal pixel-data pointers show the second request shared the first decoded image instead of
    // decoding again.
    EXPECT_EQ (again.getPixelData(), strip.getPixelData());
}
// Format and bounds are compared first, so each row has the same number of pixel bytes (width
// times pixel stride) in both images, and only those bytes are compared, not any padding after
// them.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < p.height; ++y)
        if (std::memcmp (p.getLinePointer (y), q.getLinePointer (y), (size_t) (p.width * p.pixelStride)) != 0)
            return false;
    return true;
}

// The editor's decoder takes the committed pictures on all cores and yields
// exactly the pixels JUCE's loader yields.
TEST (PictureLoader, DecodesTheCommittedPicturesInChunksToJucesPixels)
{
    const std::pair<const void*, int> pictures[] = { { BinaryData::background_png, BinaryData::background_pngSize },
                                                     { BinaryData::knobstrip_png, BinaryData::knobstrip_pngSize } };
    for (const auto& [data, size] : pictures)
    {
        // An invalid result means the embedded picture is not in the chunked form.
        const auto chunked = PictureLoader::decodeChunked (data, (size_t) size);
        ASSERT_TRUE (chunked.isValid()) << "not in the chunked form: run vesper-artwork resources";
        EXPECT_TRUE (samePixels (chunked, juce::ImageFileFormat::loadFrom (data, (size_t) size)));
    }
}

// A damaged chunk is refused rather than shown; a picture in JUCE's own form
// goes through JUCE's loader.
TEST (PictureLoader, RefusesDamagedChunksAndLeavesOtherFormsToJuce)
{
    // The fixed seed makes the noise, alpha included, the same on every run, and noise leaves
    // little for compression to hide a damaged byte in.
    juce::Image noise (juce::Image::ARGB, 64, 96, true);
    juce::Random random (7);
    for (int y = 0; y < noise.getHeight(); ++y)
        for (int x = 0; x < noise.getWidth(); ++x)
            noise.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));

    juce::MemoryOutputStream chunked;
    // With 32 as the argument the 96-row picture is written as the three chunks the damage below
    // relies on.
    ASSERT_TRUE (Artwork::writePicture (noise, 32, chunked));
    const auto* bytes = static_cast<const char*> (chunked.getData());
    EXPECT_TRUE (samePixels (PictureLoader::decodeChunked (bytes, chunked.getDataSize()),
                             juce::ImageFileFormat::loadFrom (bytes, chunked.getDataSize())));

    juce::MemoryBlock damaged (bytes, chunked.getDataSize());
    // Flipping the lowest bit of the middle byte must make the whole decode fail, not just that
    // chunk.
    auto& byte = damaged[damaged.getSize() / 2]; // inside the second of three chunks
    byte = (char) (byte ^ 1);
    EXPECT_TRUE (PictureLoader::decodeChunked (damaged.getData(), damaged.getSize()).isNull());
    // A stream missing its last 30 bytes must be refused too.
    EXPECT_TRUE (PictureLoader::decodeChunked (bytes, chunked.getDataSize() - 30).isNull());

    // JUCE's own PNG writer does not produce the chunked form, so load has to hand this stream to
    // JUCE's loader and still give the same pixels.
    juce::MemoryOutputStream juces; // several IDAT chunks that do not stand alone
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (noise, juces));
    EXPECT_TRUE (samePixels (PictureLoader::load (juces.getData(), (int) juces.getDataSize()),
                             juce::ImageFileFormat::loadFrom (juces.getData(), juces.getDataSize())));
}

// While a decoded picture is alive, asking again, through either door, returns
// the same pixels without decoding again.
TEST (PictureLoader, DecodesAPictureOnceWhileItIsAlive)
{
    // Unused cached images are released first, so the first load decodes the picture itself rather
    // than reusing one from an earlier test.
    juce::ImageCache::releaseUnusedImages();
    const auto first = PictureLoader::load (BinaryData::background_png, BinaryData::background_pngSize);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (PictureLoader::load (BinaryData::background_png, BinaryData::background_pngSize).getPixelData(),
               first.getPixelData());
    EXPECT_EQ (juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize).getPixelData(),
               first.getPixelData());
}
} // namespace
