#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// A saved state comes from a project file that may be damaged or hostile. It
// is read with expat, a parser made for such input; JUCE's XML parser never
// sees it. Of the documents expat accepts, only those the plug-in has always
// read are taken, so that every state loads as it did or is refused.
namespace StateReader
{
// Real states are under a kilobyte; anything this large is not ours.
inline constexpr std::size_t maxTextBytes = 1 << 20;

// Our documents are two levels deep.
inline constexpr int maxNestingDepth = 32;

// The value tree in a blob written by AudioProcessor::copyXmlToBinary, or an
// invalid tree when the blob is refused. The text is what getXmlFromBinary
// reads: after the magic number and a little-endian length word, up to that
// length, the end of the data or the first zero byte. It must be valid UTF-8,
// at most maxTextBytes long, and a well-formed document without a document
// type, with ASCII names, no processing instruction inside the root element
// and at most maxNestingDepth elements open at once; what follows the root
// element is not read. Attribute values are as written, with references
// replaced. The "value" attribute of each of the root's children is made safe
// to read and to narrow to float: NaN and text that does not begin with a
// number are dropped (the parameter then takes its default, as for a missing
// value), magnitudes beyond the float range are limited to it, and exponents
// too long for JUCE's number reader are written out as the value they stand for.
juce::ValueTree read (const void* data, int sizeInBytes);
} // namespace StateReader
