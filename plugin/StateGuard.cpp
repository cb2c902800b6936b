#include "StateGuard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace StateGuard
{
namespace
{
constexpr std::uint32_t stateMagic = 0x21324356; // "VC2!" read little-endian

std::uint32_t readLittleEndian32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
           | ((std::uint32_t) p[3] << 24);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, and
// every sequence complete inside the text.
bool isValidUtf8 (const unsigned char* text, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t smallest = 0;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
        else                            return false;

        if (length - i <= extra)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto next = text[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

bool startsWithIgnoringCase (const unsigned char* text, std::size_t length, const char* prefix) noexcept
{
    const auto prefixLength = std::strlen (prefix);

    if (length < prefixLength)
        return false;

    for (std::size_t i = 0; i < prefixLength; ++i)
        if (std::tolower (text[i]) != std::tolower ((unsigned char) prefix[i]))
            return false;

    return true;
}

bool isNameStart (unsigned char c) noexcept
{
    return std::isalpha (c) || c == '_' || c == ':' || c >= 0x80;
}

// Counts element nesting from the markup alone. It over-counts where a '<'
// inside a comment or CDATA section looks like a start tag, which can only
// make it stricter.
bool nestsWithin (const unsigned char* text, std::size_t length, int maxDepth) noexcept
{
    int depth = 0;

    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] == '<' && i + 1 < length)
        {
            if (text[i + 1] == '/')
                --depth;
            else if (isNameStart (text[i + 1]) && ++depth > maxDepth)
                return false;
            else if (text[i + 1] == '!' && startsWithIgnoringCase (text + i, length - i, "<!DOCTYPE"))
                return false; // entity definitions could expand without bound
        }
        else if (text[i] == '/' && i + 1 < length && text[i + 1] == '>')
        {
            --depth;
        }
    }

    return true;
}
} // namespace

bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // getXmlFromBinary rejects these itself

    const auto* bytes = static_cast<const unsigned char*> (data);

    if (readLittleEndian32 (bytes) != stateMagic)
        return true;

    const auto declaredLength = (std::int32_t) readLittleEndian32 (bytes + 4);

    if (declaredLength <= 0)
        return true;

    // The text ends at the declared length, the end of the data or the first
    // zero byte, whichever comes first: exactly what JUCE will read.
    const auto available = std::min ((std::size_t) declaredLength, (std::size_t) sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const unsigned char*> (std::memchr (text, 0, available));
    const auto length = zero != nullptr ? (std::size_t) (zero - text) : available;

    return length <= maxTextBytes
        && isValidUtf8 (text, length)
        && nestsWithin (text, length, maxNestingDepth);
}

void sanitiseValues (juce::XmlElement& root)
{
    static const juce::Identifier valueAttribute ("value");
    constexpr auto largest = (double) std::numeric_limits<float>::max();

    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute (valueAttribute))
            continue;

        const auto value = child->getStringAttribute (valueAttribute).getDoubleValue();

        if (std::isnan (value))
            child->removeAttribute (valueAttribute);
        else if (std::abs (value) > largest)
            child->setAttribute (valueAttribute, std::copysign (largest, value));
    }
}
} // namespace StateGuard
