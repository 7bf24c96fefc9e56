#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** Reading a saved state blob, which comes from a project file and so is treated as hostile input.

    The blob is JUCE's "VC2!" block: a tag, a little-endian length and the XML text. The text must be a
    well-formed XML document in UTF-8 with no document type declaration, at most maxTextBytes long, nested
    at most maxDepth elements deep, with at most maxChildrenPerElement children and maxAttributesPerElement
    attributes on any element and at most maxDistinctNames names in all; anything else is refused as a
    whole, before any of its names reaches JUCE. A strict parser (expat) reads it, and the element tree is
    built from that parse directly, in time proportional to the text's length, so JUCE's own, forgiving
    XML parser never sees the text. Text, comments and processing instructions carry
    nothing a state needs and are left out of the tree.
*/
namespace StateDocument
{
    /** A real state is about 150 bytes two elements deep: a root with one child per parameter (two), each
        with two attributes. These limits are far above that.
    */
    inline constexpr std::size_t maxTextBytes = 64 * 1024;
    inline constexpr int maxDepth = 16;

    /** More than a hundred times the children of a real root, and room for far more parameters than the
        plug-in will ever have. Every child of the root that names a parameter sets that parameter again
        (and tells the host when it changes), so their number is kept to what a state could ever need.
    */
    inline constexpr int maxChildrenPerElement = 256;

    /** Sixteen times the attributes of a real element. JUCE keeps an element's attributes in a list that
        it searches through for every attribute it adds, whenever a tree is read and whenever the state is
        written again; this keeps each such search short.
    */
    inline constexpr int maxAttributesPerElement = 32;

    /** Every tag and attribute name of a restored document becomes a name in JUCE's process-wide pool,
        shared by every instance in the process and kept while any state holds it; adding a name moves
        every name after it, so names of their own in each of a project's many states would make loading
        the project cost the square of their number. A real state has four names (the root's tag, PARAM,
        id and value), and a later version naming more parameters needs no more. Sixty-four is sixteen
        times that, and leaves room for an element with its maxAttributesPerElement attributes beside the
        state's own names; each instance adds at most this many names to the pool.
    */
    inline constexpr int maxDistinctNames = 64;

    /** The root element of the document inside a state blob, or null when the blob is refused. */
    std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes);

    /** The root element of an XML text (UTF-8, not zero-terminated), or null when the text is refused.
        Each `value` text of the root's children is given a reading for every text: a decimal number is
        read as JUCE reads it, limited to +-1e30; text that is not a decimal number ("nan", "inf", "loud",
        an empty text) reads as 0, and so does any number whose digits are all zero, whatever its exponent.
        Only ASCII blanks may stand before the number: after any other character (an ideographic or a
        no-break space, say) the text is not a number, in every locale. A text JUCE would read otherwise,
        or could read otherwise in some locale, is replaced by the shortest text of that reading.
    */
    std::unique_ptr<juce::XmlElement> parseText (const char* utf8, std::size_t numBytes);

    /** True when the root element's tag is the state's type with letter case ignored, A-Z only, so that
        the answer does not depend on the locale.
    */
    bool isStateOfType (const juce::XmlElement& root, const juce::Identifier& stateType);
}
