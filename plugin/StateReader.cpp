#include "StateReader.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace StateReader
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

// Makes the "value" attribute of one of the root's children safe, as read()
// describes.
void sanitiseValue (juce::XmlElement& element)
{
    static const juce::Identifier valueAttribute ("value");
    constexpr auto largest = (double) std::numeric_limits<float>::max();

    if (! element.hasAttribute (valueAttribute))
        return;

    const auto text = element.getStringAttribute (valueAttribute);
    const auto overlong = valueWithOverlongExponent (text);
    const auto number = overlong.has_value() ? overlong : leadingNumber (text);

    if (! number.has_value() || std::isnan (*number))
        element.removeAttribute (valueAttribute);
    else if (std::abs (*number) > largest)
        element.setAttribute (valueAttribute, std::copysign (largest, *number));
    else if (overlong.has_value())
        element.setAttribute (valueAttribute, *number);
}

bool isAscii (const char* name) noexcept
{
    return std::all_of (name, name + std::strlen (name), [] (char c) { return (unsigned char) c < 0x80; });
}

// False for a numeric character reference of more than eight digits, which
// the plug-in has never read: every character fits in seven, so the rest is
// padding zeros.
bool isShortReference (std::string_view reference) noexcept
{
    return reference.size() <= (reference.starts_with ("&#x") ? 12u : 11u);
}

// The number of bytes in the UTF-8 sequence that starts with `lead`.
std::size_t sequenceLength (char lead) noexcept
{
    const auto byte = (unsigned char) lead;
    return byte < 0x80 ? 1u : byte < 0xe0 ? 2u : byte < 0xf0 ? 3u : 4u;
}

// An attribute value as JUCE has always read it, from the value as written
// between its quotes and expat's reading of it. XML turns each tab, line feed
// and carriage return written in a value (a CR LF pair included) into one
// space; JUCE keeps them as written. References stand for the characters
// expat read them as. Nothing when a reference is too long.
std::optional<juce::String> valueAsWritten (std::string_view written, const char* decoded)
{
    std::string value;
    value.reserve (written.size());

    for (std::size_t i = 0; i < written.size();)
    {
        if (written[i] == '&')
        {
            const auto end = written.find (';', i) + 1;

            if (! isShortReference (written.substr (i, end - i)))
                return std::nullopt;

            const auto length = sequenceLength (*decoded);
            value.append (decoded, length);
            decoded += length;
            i = end;
        }
        else
        {
            const auto length = written.substr (i, 2) == "\r\n" ? 2u : 1u;
            value.append (written.substr (i, length));
            ++decoded; // the same byte, or the space XML puts for it
            i += length;
        }
    }

    return juce::String::fromUTF8 (value.data(), (int) value.size());
}

// Builds the value tree from expat's events, one element at a time, and stops
// at the end of the root element. Each element becomes a value tree as
// ValueTree::fromXml makes one from an element with the same attributes.
class TreeBuilder
{
public:
    // The text is read as UTF-8 whatever encoding it declares, as JUCE reads it.
    explicit TreeBuilder (std::string_view textToRead)
        : text (textToRead), parser (XML_ParserCreate ("UTF-8"))
    {
    }

    ~TreeBuilder()
    {
        if (parser != nullptr)
            XML_ParserFree (parser);
    }

    TreeBuilder (const TreeBuilder&) = delete;
    TreeBuilder& operator= (const TreeBuilder&) = delete;

    juce::ValueTree build()
    {
        if (parser == nullptr)
            return {};

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, onStartTag, onEndTag);
        XML_SetCharacterDataHandler (parser, onText);
        XML_SetCdataSectionHandler (parser, onCdataStart, onCdataEnd);
        XML_SetProcessingInstructionHandler (parser, onProcessingInstruction);
        // Entities, internal or external, can only be declared in a document
        // type, which is refused: none is ever read.
        XML_SetStartDoctypeDeclHandler (parser, onDocumentType);
        XML_Parse (parser, text.data(), (int) text.size(), XML_TRUE);

        return outcome == Outcome::read ? root : juce::ValueTree();
    }

private:
    enum class Outcome { reading, refused, read };

    std::string_view text;
    XML_Parser parser;
    Outcome outcome = Outcome::reading;
    juce::ValueTree root;
    std::vector<juce::ValueTree> openElements;
    bool inCdata = false;

    static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    static void XMLCALL onStartTag (void* b, const XML_Char* name, const XML_Char** attributes) { of (b).startElement (name, attributes); }
    static void XMLCALL onEndTag (void* b, const XML_Char*) { of (b).endElement(); }
    static void XMLCALL onText (void* b, const XML_Char*, int) { of (b).checkText(); }
    static void XMLCALL onCdataStart (void* b) { of (b).inCdata = true; }
    static void XMLCALL onCdataEnd (void* b) { of (b).inCdata = false; }
    static void XMLCALL onProcessingInstruction (void* b, const XML_Char*, const XML_Char*) { of (b).checkProcessingInstruction(); }
    static void XMLCALL onDocumentType (void* b, const XML_Char*, const XML_Char*, const XML_Char*, int) { of (b).refuse(); }

    void refuse()
    {
        outcome = Outcome::refused;
        XML_StopParser (parser, XML_FALSE);
    }

    // The text of the event expat reports: a whole start tag, a reference.
    std::string_view currentMarkup() const
    {
        return text.substr ((std::size_t) XML_GetCurrentByteIndex (parser), (std::size_t) XML_GetCurrentByteCount (parser));
    }

    void startElement (const char* name, const char** attributes)
    {
        if (outcome != Outcome::reading)
            return;

        // An empty element may sit below the deepest open one.
        const auto tag = currentMarkup();
        if (! isAscii (name) || ((int) openElements.size() == maxNestingDepth && ! tag.ends_with ("/>")))
            return refuse();

        juce::XmlElement element ((juce::String::fromUTF8 (name)));
        std::size_t searchFrom = 0;

        // Expat gives the attributes in the order they are written, and each
        // value in the tag is the next quoted text.
        for (; attributes[0] != nullptr; attributes += 2)
        {
            if (! isAscii (attributes[0]))
                return refuse();

            const auto opening = tag.find_first_of ("\"'", searchFrom);
            const auto closing = tag.find (tag[opening], opening + 1);
            const auto value = valueAsWritten (tag.substr (opening + 1, closing - opening - 1), attributes[1]);

            if (! value.has_value())
                return refuse();

            element.setAttribute (juce::Identifier (juce::String::fromUTF8 (attributes[0])), *value);
            searchFrom = closing + 1;
        }

        if (openElements.size() == 1)
            sanitiseValue (element);

        const auto tree = juce::ValueTree::fromXml (element);

        if (openElements.empty())
            root = tree;
        else
            openElements.back().appendChild (tree, nullptr);

        openElements.push_back (tree);
    }

    void endElement()
    {
        if (outcome != Outcome::reading)
            return;

        openElements.pop_back();

        if (openElements.empty())
        {
            outcome = Outcome::read;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    // Text becomes no part of a value tree; only its references are checked.
    // Outside a CDATA section, text that starts with '&' is a reference.
    void checkText()
    {
        if (outcome != Outcome::reading || inCdata)
            return;

        if (const auto markup = currentMarkup(); markup.starts_with ("&") && ! isShortReference (markup))
            refuse();
    }

    // A processing instruction is skipped before the root element and refused
    // inside it, as the plug-in always has.
    void checkProcessingInstruction()
    {
        if (outcome == Outcome::reading && ! openElements.empty())
            refuse();
    }
};
} // namespace

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto declaredLength = (std::int32_t) readLittleEndian32 (bytes + 4);

    if (readLittleEndian32 (bytes) != stateMagic || declaredLength <= 0)
        return {};

    const auto available = std::min ((std::size_t) declaredLength, (std::size_t) sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const unsigned char*> (std::memchr (text, 0, available));
    const auto length = zero != nullptr ? (std::size_t) (zero - text) : available;
    const std::string_view document (reinterpret_cast<const char*> (text), length);

    // As JUCE reads text, one that starts with a byte-order mark holds no document.
    if (length > maxTextBytes || ! isValidUtf8 (text, length) || document.starts_with ("\xef\xbb\xbf"))
        return {};

    return TreeBuilder (document).build();
}
} // namespace StateReader
