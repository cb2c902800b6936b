#include "StateGuard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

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

// Reads the text as a strict subset of XML without recursion and accepts it
// only when it is well-formed in that subset: whitespace, comments and
// processing instructions, then one element whose content is text, comments,
// CDATA sections and child elements, nested no deeper than maxNestingDepth.
// Names are ASCII, attribute values are quoted, references are the plain ones
// above, start and end tags match. What follows the root element is not read:
// JUCE stops there too.
//
// JUCE's parser is lenient and recovers from errors by carrying on, which is
// where it loops for ever (a processing instruction inside an element followed
// by text) and where its structure could differ from any simple count of tags.
// Inside this subset its reading is the standard one, so the depth counted
// here is the depth it will recurse to.
class MarkupReader
{
public:
    MarkupReader (const unsigned char* textToRead, std::size_t length) noexcept
        : text (textToRead), end (length)
    {
    }

    bool isWellFormed() noexcept
    {
        return skipProlog() && readRootElement();
    }

private:
    struct Name
    {
        std::size_t start = 0, length = 0;
    };

    const unsigned char* text;
    std::size_t end;
    std::size_t pos = 0;

    static bool isSpace (unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // ASCII by value, not through std::isalpha, whose answers for bytes above 127
    // depend on the host's locale.
    static bool isNameStart (unsigned char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    static bool isNameChar (unsigned char c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool lookingAt (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return end - pos >= length && std::memcmp (text + pos, literal, length) == 0;
    }

    bool skipSpace() noexcept
    {
        const auto start = pos;
        while (pos < end && isSpace (text[pos]))
            ++pos;
        return pos != start;
    }

    // Moves past `opening`, then past the first `closing` after it.
    bool skipSection (const char* opening, const char* closing) noexcept
    {
        pos += std::strlen (opening);

        for (; pos < end; ++pos)
        {
            if (lookingAt (closing))
            {
                pos += std::strlen (closing);
                return true;
            }
        }

        return false;
    }

    bool readName (Name& name) noexcept
    {
        if (pos >= end || ! isNameStart (text[pos]))
            return false;

        name.start = pos;
        while (pos < end && isNameChar (text[pos]))
            ++pos;
        name.length = pos - name.start;
        return true;
    }

    bool sameName (const Name& a, const Name& b) const noexcept
    {
        return a.length == b.length && std::memcmp (text + a.start, text + b.start, a.length) == 0;
    }

    // At a '&' in text or in an attribute value.
    bool skipReference() noexcept
    {
        if (! startsWithValidReference (text + pos, end - pos))
            return false;

        ++pos; // the rest of a valid reference is plain characters
        return true;
    }

    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipSpace();

            if (lookingAt ("<!--"))
            {
                if (! skipSection ("<!--", "-->"))
                    return false;
            }
            else if (lookingAt ("<?"))
            {
                if (! skipSection ("<?", "?>"))
                    return false;
            }
            else
            {
                // anything else, a document type included, is not ours
                return lookingAt ("<") && pos + 1 < end && isNameStart (text[pos + 1]);
            }
        }
    }

    // After a start tag's name: the attributes, then "/>" or ">".
    bool readRestOfStartTag (bool& isEmptyElement) noexcept
    {
        for (;;)
        {
            const bool spaced = skipSpace();

            if (lookingAt ("/>") || lookingAt (">"))
            {
                isEmptyElement = lookingAt ("/>");
                pos += isEmptyElement ? 2 : 1;
                return true;
            }

            Name attribute;
            if (! spaced || ! readName (attribute))
                return false;

            skipSpace();
            if (! lookingAt ("="))
                return false;

            ++pos;
            skipSpace();

            if (pos >= end || (text[pos] != '"' && text[pos] != '\''))
                return false;

            const auto quote = text[pos++];

            while (pos < end && text[pos] != quote)
            {
                if (text[pos] == '<')
                    return false;

                if (text[pos] != '&')
                    ++pos;
                else if (! skipReference())
                    return false;
            }

            if (pos >= end)
                return false;

            ++pos;
        }
    }

    bool readRootElement() noexcept
    {
        std::array<Name, maxNestingDepth> openElements;
        int depth = 0;

        for (;;)
        {
            // at the '<' of a start tag
            ++pos;
            Name name;
            bool isEmptyElement = false;

            if (! readName (name) || ! readRestOfStartTag (isEmptyElement))
                return false;

            if (! isEmptyElement)
            {
                if (depth == maxNestingDepth)
                    return false;
                openElements[(std::size_t) depth++] = name;
            }
            else if (depth == 0)
            {
                return true;
            }

            // the content, up to the next start tag or the root's end tag
            for (;;)
            {
                if (pos >= end)
                    return false;

                if (text[pos] == '&')
                {
                    if (! skipReference())
                        return false;
                }
                else if (text[pos] != '<')
                {
                    ++pos;
                }
                else if (lookingAt ("<!--"))
                {
                    if (! skipSection ("<!--", "-->"))
                        return false;
                }
                else if (lookingAt ("<![CDATA["))
                {
                    if (! skipSection ("<![CDATA[", "]]>"))
                        return false;
                }
                else if (lookingAt ("</"))
                {
                    pos += 2;
                    Name closing;

                    if (! readName (closing) || ! sameName (closing, openElements[(std::size_t) depth - 1]))
                        return false;

                    skipSpace();
                    if (! lookingAt (">"))
                        return false;

                    ++pos;
                    if (--depth == 0)
                        return true;
                }
                else if (pos + 1 < end && isNameStart (text[pos + 1]))
                {
                    break; // a child element
                }
                else
                {
                    return false; // a processing instruction, a declaration or a stray '<'
                }
            }
        }
    }
};
// JUCE's number reader sums an exponent's digits in an int, which overflows
// past nine significant digits. Such a number is zero or beyond any range,
// whatever its other digits: returns that value, or nothing for other text.
// Reads the text the way JUCE does: whitespace, sign, digits with at most one
// point, then the exponent.
std::optional<double> valueWithOverlongExponent (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    bool anyDigit = false, nonZero = false, pointSeen = false;

    for (;; ++p)
    {
        if (p.isDigit())
        {
            anyDigit = true;
            nonZero = nonZero || *p != '0';
        }
        else if (*p == '.' && ! pointSeen)
        {
            pointSeen = true;
        }
        else
        {
            break;
        }
    }

    if (! anyDigit || (*p != 'e' && *p != 'E'))
        return std::nullopt;

    ++p;
    const bool negativeExponent = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    while (*p == '0')
        ++p;

    int significantDigits = 0;
    for (; p.isDigit(); ++p)
        ++significantDigits;

    if (significantDigits <= 9)
        return std::nullopt;

    const auto magnitude = nonZero && ! negativeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// JUCE's reading of the number the text begins with, or nothing when it
// begins with none, which JUCE would read as zero. Text with a number before
// other characters ("12abc") keeps JUCE's reading of that number.
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto start = text.getCharPointer().findEndOfWhitespace();
    auto end = start;
    const auto value = juce::CharacterFunctions::readDoubleValue (end);
    return end != start ? std::optional<double> (value) : std::nullopt;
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
        && MarkupReader (text, length).isWellFormed();
}

void sanitiseValues (juce::XmlElement& root)
{
    static const juce::Identifier valueAttribute ("value");
    constexpr auto largest = (double) std::numeric_limits<float>::max();

    for (auto* child : root.getChildIterator())
    {
        if (! child->hasAttribute (valueAttribute))
            continue;

        const auto text = child->getStringAttribute (valueAttribute);
        const auto overlong = valueWithOverlongExponent (text);
        const auto number = overlong.has_value() ? overlong : leadingNumber (text);

        if (! number.has_value() || std::isnan (*number))
            child->removeAttribute (valueAttribute);
        else if (std::abs (*number) > largest)
            child->setAttribute (valueAttribute, std::copysign (largest, *number));
        else if (overlong.has_value())
            child->setAttribute (valueAttribute, *number);
    }
}
} // namespace StateGuard
