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

// True when `text` starts with one of XML's five named references or a
// numeric reference to a character other than NUL, terminated by ';'.
// JUCE's parser steps past the end of the text on some unterminated numeric
// references, and looks any other name up in a document type.
bool startsWithValidReference (const unsigned char* text, std::size_t length) noexcept
{
    for (const char* named : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
        if (length >= std::strlen (named) && std::memcmp (text, named, std::strlen (named)) == 0)
            return true;

    if (length < 4 || text[1] != '#')
        return false;

    const bool hex = text[2] == 'x' || text[2] == 'X';
    std::size_t i = hex ? 3 : 2;
    const std::size_t firstDigit = i;
    std::uint32_t code = 0;

    for (; i < length && i < firstDigit + 8; ++i)
    {
        const auto c = text[i];
        int digit = -1;

        if (c >= '0' && c <= '9')                  digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')      digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')      digit = c - 'A' + 10;
        else                                       break;

        code = code * (hex ? 16u : 10u) + (std::uint32_t) digit;
    }

    return i > firstDigit && i < length && text[i] == ';'
        && code >= 1 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
}

// Scans the markup for what JUCE's parser cannot take safely:
// - nesting deeper than maxDepth, which its recursion would pay for in stack;
//   counted from the markup alone, over-counting where a '<' inside a comment
//   or CDATA section looks like a start tag, which only makes it stricter;
//   JUCE reads any '<' that is not "</", "<?" or "<!" as a start tag, even
//   "<-->" or "< 1>", so the count does too;
// - a document type, whose entity definitions could expand without bound;
// - a processing instruction after the first start tag: followed by text, it
//   sends the parser round the same few characters for ever;
// - a character or entity reference other than the plain ones above.
bool hasSafeMarkup (const unsigned char* text, std::size_t length, int maxDepth) noexcept
{
    int depth = 0;
    bool insideRoot = false;

    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] == '&')
        {
            if (! startsWithValidReference (text + i, length - i))
                return false;
        }
        else if (text[i] == '<' && i + 1 < length)
        {
            const auto next = text[i + 1];

            if (next == '/')
            {
                --depth;
            }
            else if (next == '?')
            {
                if (insideRoot)
                    return false;
            }
            else if (next == '!')
            {
                if (startsWithIgnoringCase (text + i, length - i, "<!DOCTYPE"))
                    return false;
            }
            else
            {
                insideRoot = true;
                if (++depth > maxDepth)
                    return false;
            }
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
        && hasSafeMarkup (text, length, maxNestingDepth);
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
