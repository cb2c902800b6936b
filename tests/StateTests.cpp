#include "PluginProcessor.h"
#include "StateReader.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace
{
const char* const declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

juce::MemoryBlock saveState (LarkspurAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restoreState (LarkspurAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// A blob in the saved-state wrapper; the length word is the text's unless given.
juce::MemoryBlock makeBlob (const std::string& text, std::optional<std::int32_t> lengthWord = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (lengthWord.value_or ((std::int32_t) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string paramsDocument (const std::string& children, const std::string& root = "PARAMETERS")
{
    return std::string (declaration) + " <" + root + ">" + children + "</" + root + ">";
}

std::map<juce::String, float> plainValues (LarkspurAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
    return values;
}

TEST (State, FreshInstanceWritesTheExactBlob)
{
    LarkspurAudioProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    const std::string expectedText = paramsDocument (
        R"(<PARAM id="attack" value="3.0"/><PARAM id="boost1" value="1.0"/>)"
        R"(<PARAM id="boost2" value="0.0"/><PARAM id="boost3" value="0.0"/>)"
        R"(<PARAM id="drywet" value="3.0"/><PARAM id="knee" value="0.0"/>)"
        R"(<PARAM id="lumizer" value="3.0"/><PARAM id="makeup" value="0.0"/>)"
        R"(<PARAM id="output" value="0.0"/><PARAM id="preset" value="0.0"/>)"
        R"(<PARAM id="ratio" value="2.0"/><PARAM id="release" value="100.0"/>)"
        R"(<PARAM id="threshold" value="-18.0"/>)");

    ASSERT_EQ (blob.getSize(), expectedText.size() + 9);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto lengthWord = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8)
                            | ((std::uint32_t) bytes[6] << 16) | ((std::uint32_t) bytes[7] << 24);
    EXPECT_EQ (lengthWord, blob.getSize() - 9);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes + 8), expectedText.size()), expectedText);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
}

TEST (State, RoundTripRestoresEveryValueAndIsByteIdentical)
{
    LarkspurAudioProcessor original;
    setPlainValue (original, "threshold", -31.7f);
    setPlainValue (original, "attack", 0.8f);
    setPlainValue (original, "lumizer", 1.2345f);
    setPlainValue (original, "drywet", 1.0f);
    setPlainValue (original, "boost1", 0.0f);
    setPlainValue (original, "boost3", 1.0f);
    setPlainValue (original, "preset", 7.0f);
    const auto blob = saveState (original);

    LarkspurAudioProcessor restored;
    restoreState (restored, blob);
    EXPECT_EQ (plainValues (restored), plainValues (original));
    EXPECT_EQ (saveState (restored), blob);
}

std::string repeat (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// `levels` elements inside each other, then a valid value beside them.
std::string nested (int levels)
{
    return repeat ("<a>", levels) + repeat ("</a>", levels) + R"(<PARAM id="threshold" value="-40"/>)";
}

// A parameter element with `count` attributes besides its ID and value.
std::string paramWithAttributes (int count)
{
    std::string element = R"(<PARAM id="threshold" value="-40")";
    for (int i = 0; i < count; ++i)
        element += " a" + std::to_string (i) + "=\"\"";
    return element + "/>";
}

// Blobs the processor must ignore without changing any parameter.
TEST (State, RejectedBlobsChangeNothing)
{
    const auto valid = paramsDocument (R"(<PARAM id="threshold" value="-40"/>)");

    auto wrongMagic = makeBlob (valid);
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    auto invalidUtf8 = makeBlob (paramsDocument ("<PARAM id=\"threshold\" value=\"-40\" note=\"\xc3\x28\"/>"));
    auto truncatedUtf8 = makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40"/>)") + "\xe2\x82");
    auto oversize = makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40"/>)"
                                              + std::string (StateReader::maxTextBytes, ' ')));

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock {} },
        { "eight bytes", juce::MemoryBlock (makeBlob (valid).getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length word zero", makeBlob (valid, 0) },
        { "length word negative", makeBlob (valid, -5) },
        { "empty text", makeBlob ("") },
        { "not well-formed", makeBlob (std::string (declaration) + " <PARAMETERS><PARAM id=\"threshold\" value=\"-40\">") },
        { "plain text", makeBlob ("threshold=-40") },
        { "invalid UTF-8", invalidUtf8 },
        { "truncated UTF-8", truncatedUtf8 },
        { "nested one level too deep", makeBlob (paramsDocument (nested (StateReader::maxNestingDepth))) },
        { "document type", makeBlob (std::string (declaration) + R"(<!DOCTYPE a [<!ENTITY x "-40">]>)"
                                     + R"(<PARAMETERS><PARAM id="threshold" value="&x;"/></PARAMETERS>)") },
        { "processing instruction before text", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40"/><?pi x?>text)")) },
        { "processing instruction inside a root named by punctuation", makeBlob ("<--><?x?>text") },
        { "end tag that does not match", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40"></X>)")) },
        { "unquoted attribute value", makeBlob (paramsDocument (R"(<PARAM id="threshold" value=-40/>)")) },
        { "nesting hidden behind end tags in a comment", makeBlob (paramsDocument ("<!--" + repeat ("</a>", 40) + "-->" + nested (40))) },
        { "nesting hidden behind \"/>\" in text", makeBlob (paramsDocument (repeat ("/>", 40) + nested (40))) },
        { "unterminated character reference at the end", makeBlob (std::string (declaration) + R"(<PARAMETERS><PARAM id="threshold" value="-40"/>&#x)") },
        { "character reference to NUL", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40&#0;"/>)")) },
        { "named entity without a definition", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="&minus;40"/>)")) },
        { "text over the size limit", oversize },
        { "document type without a subset", makeBlob (std::string (declaration) + "<!DOCTYPE PARAMETERS>"
                                                      + R"(<PARAMETERS><PARAM id="threshold" value="-40"/></PARAMETERS>)") },
        { "external entity", makeBlob (std::string (declaration) + R"(<!DOCTYPE a [<!ENTITY x SYSTEM "state.xml">]>)"
                                       + R"(<PARAMETERS><PARAM id="threshold" value="-40"/>&x;</PARAMETERS>)") },
        { "processing instruction inside the root", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40"/><?app x?>)")) },
        { "character reference of nine digits", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="&#000000045;40"/>)")) },
        { "character reference of nine digits in text", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40"/>&#x000000041;)")) },
        { "byte-order mark", makeBlob ("\xef\xbb\xbf" + valid) },
        { "name outside ASCII", makeBlob (paramsDocument ("<PARAM id=\"threshold\" value=\"-40\" n\xc3\xa9=\"x\"/>")) },
        { "duplicate attribute", makeBlob (paramsDocument (R"(<PARAM id="threshold" value="-40" value="-40"/>)")) },
    };

    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        LarkspurAudioProcessor processor;
        const auto before = plainValues (processor);
        const auto savedBefore = saveState (processor);
        restoreState (processor, blob);
        EXPECT_EQ (plainValues (processor), before);
        EXPECT_EQ (saveState (processor), savedBefore);
    }
}

// Well-formed documents written other ways than ours are still read.
TEST (State, WellFormedVariationsAreRead)
{
    const std::pair<const char*, std::string> cases[] = {
        { "comments and instructions before the root", "<!-- saved --><?app x?>\n<PARAMETERS><PARAM id=\"threshold\" value=\"-40\"/></PARAMETERS>" },
        { "comment and CDATA in the content", paramsDocument (R"(<!-- x --><![CDATA[<a>]]><PARAM id="threshold" value="-40"/>)") },
        { "single quotes and spaces in tags", paramsDocument ("<PARAM  id = 'threshold'\tvalue='-40' />") },
        { "end tag with a space", "<PARAMETERS><PARAM id=\"threshold\" value=\"-40\"></PARAM ></PARAMETERS >" },
        { "anything after the root", paramsDocument (R"(<PARAM id="threshold" value="-40"/>)") + "<?x?>junk<" },
        { "nesting at the limit", paramsDocument (nested (StateReader::maxNestingDepth - 1)) },
        { "empty element below the deepest", paramsDocument (repeat ("<a>", StateReader::maxNestingDepth - 1) + "<b/>"
                                                             + repeat ("</a>", StateReader::maxNestingDepth - 1)
                                                             + R"(<PARAM id="threshold" value="-40"/>)") },
        { "many attributes", paramsDocument (paramWithAttributes (300)) },
        { "character reference of eight digits", paramsDocument (R"(<PARAM id="threshold" value="&#00000045;40"/><![CDATA[&#000000045;]]>)") },
        { "declared in another encoding", R"(<?xml version="1.0" encoding="ISO-8859-1"?><PARAMETERS><PARAM id="threshold" value="-40" n="é"/></PARAMETERS>)" },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        LarkspurAudioProcessor processor;
        restoreState (processor, makeBlob (text));
        EXPECT_FLOAT_EQ (plain (processor, "threshold"), -40.0f);
    }
}

TEST (State, LengthWordBeyondTheDataReadsToTheEnd)
{
    const auto text = paramsDocument (R"(<PARAM id="threshold" value="-40"/>)");
    for (const std::int32_t lengthWord : { (std::int32_t) text.size() + 100, std::numeric_limits<std::int32_t>::max() })
    {
        LarkspurAudioProcessor processor;
        restoreState (processor, makeBlob (text, lengthWord));
        EXPECT_FLOAT_EQ (plain (processor, "threshold"), -40.0f);
    }
}

TEST (State, PartialDocumentChangesOnlyTheNamedParametersAndAppendsTheRest)
{
    LarkspurAudioProcessor processor;
    setPlainValue (processor, "attack", 50.0f);
    restoreState (processor, makeBlob (paramsDocument (
                                 R"(<PARAM id="release" value="500"/><PARAM id="threshold" value="-6"/>)"
                                 R"(<PARAM id="unknown" value="1"/><OTHER value="3"/>)")));

    EXPECT_FLOAT_EQ (plain (processor, "release"), 500.0f);
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), -6.0f);
    EXPECT_FLOAT_EQ (plain (processor, "attack"), 50.0f);
    EXPECT_FLOAT_EQ (plain (processor, "ratio"), 2.0f);

    const auto tree = processor.parameters.copyState();
    ASSERT_EQ (tree.getNumChildren(), 4 + 11);
    EXPECT_EQ (tree.getChild (0)["id"].toString(), "release");
    EXPECT_EQ (tree.getChild (1)["id"].toString(), "threshold");
    EXPECT_EQ (tree.getChild (4)["id"].toString(), "attack"); // first appended, in ID order
    EXPECT_EQ (tree.getChild (14)["id"].toString(), "ratio");
}

TEST (State, ForeignRootTagIsAcceptedAndKept)
{
    LarkspurAudioProcessor processor;
    restoreState (processor, makeBlob (paramsDocument (R"(<X id="knee" value="12"/>)", "SOMETHING")));
    EXPECT_FLOAT_EQ (plain (processor, "knee"), 12.0f);

    const auto blob = saveState (processor);
    const std::string text (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    EXPECT_EQ (text.rfind (std::string (declaration) + " <SOMETHING>", 0), 0u);
}

// Values as a damaged or hostile file may hold them: every parameter must end
// inside its range, and a value that is not a number counts as missing.
TEST (State, OddValuesAreLimitedToTheRange)
{
    struct Case { const char* id; const char* text; float expected; };
    const Case cases[] = {
        { "threshold", "10", 0.0f },
        { "threshold", "-1000", -60.0f },
        { "threshold", "1e999", 0.0f },
        { "threshold", "-1e999", -60.0f },
        { "threshold", "1e300", 0.0f },
        { "threshold", "inf", 0.0f },
        { "threshold", "-inf", -60.0f },
        { "threshold", "-0", 0.0f },
        { "threshold", "nan", -18.0f },
        { "threshold", "-nan", -18.0f },
        { "threshold", "banana", -18.0f },
        { "threshold", "-12.34", -12.3f },
        { "threshold", "-1e4294967296", -60.0f }, // exponents past an int's range
        { "threshold", "-1e-4294967297", 0.0f },
        { "threshold", " -00.00e+0000099999999999", 0.0f },
        { "threshold", " -24", -24.0f }, // numbers as other writers put them
        { "threshold", "-2.4e1", -24.0f },
        { "threshold", "-24dB", -24.0f },
        { "release", "", 100.0f },
        { "release", "-", 100.0f },
        { "drywet", "2.6", 3.0f },
        { "drywet", "99", 4.0f },
        { "boost2", "0.7", 1.0f },
        { "lumizer", "nan", 3.0f },
        { "preset", "-3", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = '" + c.text + "'");
        LarkspurAudioProcessor processor;
        setPlainValue (processor, c.id, processor.parameters.getParameterRange (c.id).start);
        restoreState (processor, makeBlob (paramsDocument (std::string ("<PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/>")));
        EXPECT_NEAR (plain (processor, c.id), c.expected, 1e-4f);
    }
}

TEST (State, MissingValueRestoresTheDefault)
{
    LarkspurAudioProcessor processor;
    setPlainValue (processor, "ratio", 10.0f);
    setPlainValue (processor, "boost1", 0.0f);
    restoreState (processor, makeBlob (paramsDocument (R"(<PARAM id="ratio"/><PARAM id="boost1"/>)")));
    EXPECT_FLOAT_EQ (plain (processor, "ratio"), 2.0f);
    EXPECT_FLOAT_EQ (plain (processor, "boost1"), 1.0f);
}

// The value text the saved document gives each element's ID; "(none)" for an
// element without a value.
std::map<juce::String, juce::String> savedValueTexts (LarkspurAudioProcessor& processor)
{
    const auto blob = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    std::map<juce::String, juce::String> texts;
    if (xml != nullptr)
        for (auto* element : xml->getChildIterator())
            texts[element->getStringAttribute ("id")] = element->getStringAttribute ("value", "(none)");
    return texts;
}

// A parameter whose value is missing or not a number takes its default, and
// the next saved document writes that default as a fresh instance does, even
// when the parameter held it already.
TEST (State, ValuesThatAreNotNumbersAreSavedAsTheDefault)
{
    LarkspurAudioProcessor fresh;
    const auto freshValues = plainValues (fresh);
    const auto freshTexts = savedValueTexts (fresh);

    for (const auto* element : { R"(<PARAM id="ratio"/>)", R"(<PARAM id="threshold" value="nan"/>)",
                                 R"(<PARAM id="threshold" value="abc"/>)", R"(<PARAM id="release" value=" "/>)",
                                 R"(<PARAM id="drywet" value="."/>)", R"(<X id="boost1" value="-e5"/>)" })
    {
        SCOPED_TRACE (element);
        LarkspurAudioProcessor processor;
        restoreState (processor, makeBlob (paramsDocument (element)));
        EXPECT_EQ (plainValues (processor), freshValues);
        EXPECT_EQ (savedValueTexts (processor), freshTexts);
    }
}

// A host that sets a parameter to a normalised value that is not a number
// (JUCE's VST3 and Audio Unit wrappers pass it on), whatever its kind and
// whatever the NaN's sign and payload: the audio is what the default gives,
// the saved document writes the default, as a fresh instance does, and so a
// reload plays the same.
TEST (State, AHostsValueThatIsNotANumberSoundsAndIsSavedAsTheDefault)
{
    LarkspurAudioProcessor fresh;
    const auto freshTexts = savedValueTexts (fresh);
    const auto input = noise (2, 2048, 1.0f, 9);
    auto expected = input;
    ASSERT_TRUE (prepareAsHost (fresh, 2, 48000.0, 512));
    processInBlocks (fresh, expected, 512);

    for (const auto nan : { std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float> (0x7fc00001u), std::bit_cast<float> (0xffc00000u) })
    {
        for (const auto& info : parameterTable)
        {
            SCOPED_TRACE (std::string (info.id) + " " + std::to_string (std::bit_cast<uint32_t> (nan)));
            LarkspurAudioProcessor processor;
            processor.parameters.getParameter (info.id)->setValueNotifyingHost (nan);
            EXPECT_EQ (savedValueTexts (processor), freshTexts);
            auto actual = input;
            ASSERT_TRUE (prepareAsHost (processor, 2, 48000.0, 512));
            processInBlocks (processor, actual, 512);
            EXPECT_TRUE (identical (actual, expected));
        }
    }
}

TEST (State, PlainReferencesAreRead)
{
    LarkspurAudioProcessor processor;
    restoreState (processor, makeBlob (paramsDocument (R"(<PARAM id="&#x74;hreshold" value="&#45;40"/>)"
                                                       R"(<PARAM id="knee" value="5" note="&amp;&lt;&gt;&quot;&apos;"/>)")));
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), -40.0f);
    EXPECT_FLOAT_EQ (plain (processor, "knee"), 5.0f);
}

// Tabs, line breaks and references in attribute values are kept as written
// (XML would turn the written ones into spaces) and written out again.
TEST (State, AttributeValuesAreKeptAsWritten)
{
    LarkspurAudioProcessor processor;
    restoreState (processor, makeBlob (paramsDocument ("<PARAM id=\"threshold\" value=\"\t-40\r\n\" note=\"a\tb\r\nc\rd&#9;&#32;&#233;&amp;\"/>")));
    EXPECT_FLOAT_EQ (plain (processor, "threshold"), -40.0f);

    const auto blob = saveState (processor);
    const std::string text (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    EXPECT_NE (text.find (R"(<PARAM id="threshold" value="&#9;-40&#13;&#10;" note="a&#9;b&#13;&#10;c&#13;d&#9; &#233;&amp;"/>)"), std::string::npos) << text;
}

TEST (State, LargeDocumentsWithinTheLimitAreRead)
{
    std::string children;
    for (int i = 0; i < 5000; ++i)
        children += "<PARAM id=\"junk" + std::to_string (i) + "\" value=\"1\"/>";
    children += R"(<PARAM id="makeup" value="6"/>)";

    LarkspurAudioProcessor processor;
    restoreState (processor, makeBlob (paramsDocument (children)));
    EXPECT_FLOAT_EQ (plain (processor, "makeup"), 6.0f);
}
} // namespace
