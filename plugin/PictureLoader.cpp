#include "PictureLoader.h"

#include <zlib.h>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PictureLoader
{
namespace
{
using juce::uint8;

juce::uint32 readBigEndian (const uint8* bytes)
{
    return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16) | ((juce::uint32) bytes[2] << 8) | (juce::uint32) bytes[3];
}

struct Chunk
{
    const uint8* type; // followed by `length` bytes of data, then their CRC
    size_t length;
};

struct Layout
{
    int width = 0, height = 0;
    std::vector<Chunk> idat;

    int rowsPerChunk() const { return height / (int) idat.size(); }
    size_t rowBytes() const { return (size_t) width * 4 + 1; } // a filter byte, then RGBA
};

// Reads the chunk list; false unless the picture has the form this decoder handles.
bool parse (const uint8* data, size_t size, Layout& layout)
{
    if (size < sizeof (pngSignature) || std::memcmp (data, pngSignature, sizeof (pngSignature)) != 0)
        return false;

    for (size_t position = sizeof (pngSignature); size - position >= 12;)
    {
        const auto length = (size_t) readBigEndian (data + position);
        const auto* type = data + position + 4;
        const auto* body = type + 4;
        if (length > size - position - 12)
            return false;

        if (std::memcmp (type, "IHDR", 4) == 0)
        {
            // 8 bits per channel, RGBA, deflate, standard filters, not interlaced.
            if (length != 13 || body[8] != 8 || body[9] != 6 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            const auto width = readBigEndian (body), height = readBigEndian (body + 4);
            if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 20) || (juce::uint64) width * height > (1u << 26))
                return false;
            layout.width = (int) width;
            layout.height = (int) height;
        }
        else if (std::memcmp (type, "IDAT", 4) == 0)
        {
            layout.idat.push_back ({ type, length });
        }
        else if (std::memcmp (type, "IEND", 4) == 0)
        {
            if (layout.width == 0 || layout.idat.empty() || layout.height % (int) layout.idat.size() != 0 || layout.idat[0].length < 2)
                return false;

            // The zlib header: deflate with a window of at most 32 KB, no preset dictionary.
            const auto* header = layout.idat[0].type + 4;
            return (header[0] & 0x0f) == 8 && (header[0] >> 4) <= 7 && (header[1] & 0x20) == 0
                && ((header[0] << 8) | header[1]) % 31 == 0;
        }

        position += length + 12;
    }

    return false;
}

struct Inflater
{
    Inflater() { valid = inflateInit2 (&stream, -MAX_WBITS) == Z_OK; } // raw deflate: chunks after the first have no header
    ~Inflater()
    {
        if (valid)
            inflateEnd (&stream);
    }

    z_stream stream {};
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE (Inflater)
};

constexpr int rowsPerBatch = 16; // inflated together into a buffer that stays in cache

// Writing tens of megabytes of fresh memory costs a page fault every 4 KB, a
// good part of a large picture's decode; where the kernel offers huge pages
// on request, the image's memory asks for them. Only a hint: nothing changes
// if it is not taken.
void preferHugePages ([[maybe_unused]] uint8* data, [[maybe_unused]] size_t size) noexcept
{
   #if JUCE_LINUX
    constexpr auto pageSize = (std::uintptr_t) 4096;
    const auto begin = ((std::uintptr_t) data + pageSize - 1) & ~(pageSize - 1);
    const auto end = ((std::uintptr_t) data + size) & ~(pageSize - 1);
    if (end > begin)
        madvise ((void*) begin, end - begin, MADV_HUGEPAGE);
   #endif
}

// One row of RGBA into JUCE's premultiplied ARGB, pixel for pixel what
// PixelARGB::setARGB and then premultiply() give: an opaque pixel keeps its
// colour, any other is scaled by (c * a + 0x7f) >> 8. Written as arithmetic
// alone (an opaque pixel is scaled by 256 with no rounding term) so that the
// compiler can take many pixels at once.
void premultiplyRow (const uint8* rgba, uint8* argb, int width) noexcept
{
    using juce::PixelARGB, juce::uint32;

    for (int x = 0; x < width; ++x, rgba += 4, argb += 4)
    {
        const uint32 a = rgba[3];
        const uint32 opaque = a == 255 ? 1u : 0u;
        const uint32 scale = a + opaque, rounding = 0x7f * (1u - opaque);
        argb[PixelARGB::indexR] = (uint8) ((rgba[0] * scale + rounding) >> 8);
        argb[PixelARGB::indexG] = (uint8) ((rgba[1] * scale + rounding) >> 8);
        argb[PixelARGB::indexB] = (uint8) ((rgba[2] * scale + rounding) >> 8);
        argb[PixelARGB::indexA] = (uint8) a;
    }
}

// Inflates one IDAT chunk and writes its rows into the image, premultiplied
// exactly as JUCE's PNG loader does. False if the chunk is damaged or does not
// stand alone.
bool decodeChunk (const Layout& layout, int index, const juce::Image::BitmapData& pixels, Inflater& inflater, uint8* buffer)
{
    const auto& chunk = layout.idat[(size_t) index];
    const auto* body = chunk.type + 4;
    if (crc32 (0, chunk.type, (uInt) (chunk.length + 4)) != readBigEndian (body + chunk.length))
        return false;

    auto& stream = inflater.stream;
    const auto skip = index == 0 ? 2 : 0; // the zlib header
    if (inflateReset (&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<uint8*> (body + skip);
    stream.avail_in = (uInt) (chunk.length - (size_t) skip);

    const auto rowBytes = layout.rowBytes();
    const auto rowsPerChunk = layout.rowsPerChunk();
    auto result = Z_OK;

    for (int done = 0; done < rowsPerChunk; done += rowsPerBatch)
    {
        const auto batch = std::min (rowsPerBatch, rowsPerChunk - done);
        stream.next_out = buffer;
        stream.avail_out = (uInt) ((size_t) batch * rowBytes);
        while (stream.avail_out > 0 && result == Z_OK)
            result = inflate (&stream, Z_NO_FLUSH);

        if (stream.avail_out > 0 || (result != Z_OK && result != Z_STREAM_END))
            return false;

        for (int row = 0; row < batch; ++row)
        {
            const auto* source = buffer + (size_t) row * rowBytes;
            if (*source++ != 0) // only unfiltered rows: no row depends on another chunk's
                return false;

            premultiplyRow (source, pixels.getLinePointer (index * rowsPerChunk + done + row), layout.width);
        }
    }

    // The chunk holds these rows and nothing more: the others end with the
    // stream flushed, the last with the stream's end and its checksum.
    if (result == Z_OK)
    {
        uint8 spare;
        stream.next_out = &spare;
        stream.avail_out = 1;
        result = inflate (&stream, Z_NO_FLUSH);
        if (stream.avail_out != 1)
            return false;
    }

    if (index == (int) layout.idat.size() - 1)
        return result == Z_STREAM_END && stream.avail_in == 4;
    return (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_in == 0;
}
} // namespace

juce::Image decodeChunked (const void* data, size_t size)
{
    Layout layout;
    if (! parse (static_cast<const uint8*> (data), size, layout))
        return {};

    std::vector<uint8> buffer ((size_t) rowsPerBatch * layout.rowBytes());
    Inflater inflater;

    // Every pixel is written, so the image need not be cleared first.
    juce::Image image (juce::Image::ARGB, layout.width, layout.height, false);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        if (pixels.pixelStride != 4) // rows are written as packed 32-bit pixels
            return {};

        preferHugePages (pixels.data, (size_t) pixels.lineStride * (size_t) layout.height);

        for (int index = 0; index < (int) layout.idat.size(); ++index)
            if (! inflater.valid || ! decodeChunk (layout, index, pixels, inflater, buffer.data()))
                return {};
    }

    return image;
}

juce::Image load (const void* data, int size)
{
    // The key under which juce::ImageCache::getFromMemory files the same data.
    const auto hashCode = (juce::int64) (juce::pointer_sized_int) data;
    auto image = juce::ImageCache::getFromHashCode (hashCode);

    if (image.isNull() && size > 0)
    {
        image = decodeChunked (data, (size_t) size);
        if (image.isNull())
            image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        juce::ImageCache::addImageToCache (image, hashCode);
    }

    return image;
}
} // namespace PictureLoader
