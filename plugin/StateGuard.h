#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// A saved state comes from a project file that may be damaged or hostile.
// These checks run before JUCE's XML parser sees the text, so that no blob can
// overrun the buffer, exhaust the stack or memory, or push a parameter to a
// value that is not a number.
namespace StateGuard
{
// Real states are under a kilobyte; anything this large is not ours.
inline constexpr std::size_t maxTextBytes = 1 << 20;

// Our documents are two levels deep; JUCE parses nesting recursively.
inline constexpr int maxNestingDepth = 32;

// True when the text that AudioProcessor::getXmlFromBinary would hand to the
// parser is valid UTF-8, at most maxTextBytes long, and a well-formed document
// in a strict subset of XML (no document type, no processing instruction
// inside the root, plain references only) nesting no deeper than
// maxNestingDepth. JUCE 8's parser loops for ever or reads past the end on
// some malformed input, so nothing malformed reaches it. Blobs that
// getXmlFromBinary itself rejects (short, wrong magic, length word not
// positive) pass here unchanged.
bool isSafeToParse (const void* data, int sizeInBytes);

// Makes every "value" attribute of the root's children safe to read and to
// narrow to float: NaN and text that does not begin with a number are dropped
// (the parameter then takes its default, as for a missing value), magnitudes
// beyond the float range are limited to it, and exponents too long for JUCE's
// number reader are written out as the value they stand for.
void sanitiseValues (juce::XmlElement& root);
} // namespace StateGuard
