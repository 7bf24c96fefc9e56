#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Reading a saved state blob, which comes from a project file and so is treated as hostile input.

    The blob is JUCE's "VC2!" block: a tag, a little-endian length and the XML text. The text must be a
    well-formed XML document in UTF-8 with no document type declaration, at most maxTextBytes long and
    nested at most maxDepth elements deep; anything else is refused as a whole. A strict parser (expat)
    reads it, and the element tree is built from that parse directly, so JUCE's own, forgiving XML parser
    never sees the text. Text, comments and processing instructions carry nothing a state needs and are
    left out of the tree.
*/
namespace StateDocument
{
    /** A real state is about 150 bytes two elements deep; these limits are far above that. */
    inline constexpr std::size_t maxTextBytes = 64 * 1024;
    inline constexpr int maxDepth = 16;

    /** The largest blob read: the text plus the tag, the length and the closing zero around it. */
    inline constexpr std::size_t maxBlobBytes = maxTextBytes + 9;

    /** The root element of the document inside a state blob, or null when the blob is refused. */
    std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes);

    /** The root element of an XML text (UTF-8, not zero-terminated), or null when the text is refused.
        Each `value` text of the root's children is given a reading for every text: a decimal number is
        read as JUCE reads it, limited to +-1e30; text that is not a decimal number ("nan", "inf", "loud",
        an empty text) reads as 0, and so does any number whose digits are all zero, whatever its exponent.
        A text JUCE would read otherwise is replaced by the shortest text of that reading.
    */
    std::unique_ptr<juce::XmlElement> parseText (const char* utf8, std::size_t numBytes);
}
