#pragma once

#include <juce_graphics/juce_graphics.h>

// Decodes the editor's pictures.
//
// tools/artwork writes them in a form any PNG decoder reads and that this one
// decodes quickly, a few rows at a time straight into the final image, with no
// full-size temporary: 8-bit RGBA, rows unfiltered, stored with fast deflate
// settings and split into IDAT chunks of equally many rows (a knob frame
// each), the deflate stream flushed at each chunk's end so that every chunk
// inflates and is checked on its own.
namespace PictureLoader
{
// The eight bytes every PNG file starts with.
inline constexpr juce::uint8 pngSignature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

// The picture in `data`, decoded at most once while any copy of it is alive:
// it shares juce::ImageCache's entry with ImageCache::getFromMemory. Pictures
// in another form go through JUCE's loader. A null image if it does not decode.
juce::Image load (const void* data, int size);

// Decodes a picture in the form above, as JUCE's loader would (premultiplied
// ARGB); a null image if it is in another form or does not decode.
juce::Image decodeChunked (const void* data, size_t size);
} // namespace PictureLoader
