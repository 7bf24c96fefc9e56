#include "StateDocument.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace StateDocument
{
namespace
{
    constexpr std::uint32_t blobTag = 0x21324356;   // "VC2!" read as a little-endian number
    constexpr int blobHeaderSize = 8;
    constexpr double largestValue = 1.0e30;         // far outside every range, and finite in single precision

    /** The distinct names a document brings in (its tags, its attribute names, and the property names
        JUCE takes from binary attributes), numbered in the order they first appear. They stay plain
        text until the whole document is accepted: a juce::Identifier puts its name into JUCE's
        process-wide pool, so a refused document must not make one, and an accepted one makes at most
        maxDistinctNames.
    */
    class NameTable
    {
    public:
        static constexpr int tooMany = -1;

        /** The name's number, or tooMany when it would be one more than maxDistinctNames. */
        int numberOf (std::string_view name)
        {
            std::string key (name);

            if (const auto found = numbers.find (key); found != numbers.end())
                return found->second;

            if (numbers.size() >= static_cast<std::size_t> (maxDistinctNames))
                return tooMany;

            const auto number = static_cast<int> (numbers.size());
            numbers.emplace (std::move (key), number);
            return number;
        }

        /** One Identifier per name, in the order of their numbers. */
        std::vector<juce::Identifier> toIdentifiers() const
        {
            std::vector<juce::Identifier> identifiers (numbers.size());

            // Only the property name of an attribute called just "base64:" can be empty; no element or
            // attribute takes it.
            for (const auto& [name, number] : numbers)
                if (! name.empty())
                    identifiers[static_cast<std::size_t> (number)] = juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));

            return identifiers;
        }

    private:
        std::unordered_map<std::string, int> numbers;
    };

    /** Records the document's elements and attributes while expat reads it, and stops the parse at
        anything refused: a document type declaration (and with it every entity declaration), nesting
        deeper than maxDepth, more children or attributes on an element than its limit, more distinct
        names than maxDistinctNames, two attributes that JUCE would store under one property name, or
        binary data JUCE cannot decode safely. Nothing of JUCE's is made until the parse has ended well.
    */
    class DocumentRecorder
    {
    public:
        explicit DocumentRecorder (XML_Parser parserToUse) : parser (parserToUse)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetStartDoctypeDeclHandler (parser, refuseDoctype);
            XML_SetEntityDeclHandler (parser, refuseEntityDeclaration);
        }

        /** The element tree of a document read to its end without refusal. JUCE appends a child by
            walking its parent's whole list of children, so each element is put in front of its
            siblings instead, the last first: building stays linear in the number of elements.
        */
        std::unique_ptr<juce::XmlElement> buildTree() const
        {
            if (refused || elements.empty())
                return nullptr;

            const auto identifiers = names.toIdentifiers();
            std::vector<std::unique_ptr<juce::XmlElement>> built;
            built.reserve (elements.size());

            for (const auto& record : elements)
            {
                auto element = std::make_unique<juce::XmlElement> (identifiers[static_cast<std::size_t> (record.tag)]);

                // With at most maxAttributesPerElement attributes, JUCE's walk along the list stays short.

                for (auto a = record.firstAttribute; a < record.firstAttribute + record.numAttributes; ++a)
                {
                    const auto& attribute = attributes[static_cast<std::size_t> (a)];
                    element->setAttribute (identifiers[static_cast<std::size_t> (attribute.name)],
                                           juce::String::fromUTF8 (attribute.value.data(), static_cast<int> (attribute.value.size())));
                }

                built.push_back (std::move (element));
            }

            for (auto i = built.size(); --i > 0;)
                built[static_cast<std::size_t> (elements[i].parent)]->prependChildElement (built[i].release());

            return std::move (built.front());
        }

    private:
        static DocumentRecorder& from (void* userData) { return *static_cast<DocumentRecorder*> (userData); }

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& recorder = from (userData);

            if (! recorder.refused && ! recorder.record (name, attributes))
                recorder.refuse();
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& recorder = from (userData);

            // Expat still reports the end of an empty element whose start was refused.
            if (! recorder.refused)
                recorder.openElements.pop_back();
        }

        static void XMLCALL refuseDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            from (userData).refuse();
        }

        static void XMLCALL refuseEntityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                                     const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            from (userData).refuse();
        }

        /** Records an element that keeps within every limit; false when it does not. */
        bool record (const XML_Char* name, const XML_Char** attributeList)
        {
            auto* parent = openElements.empty() ? nullptr : &openElements.back();

            if (openElements.size() >= static_cast<std::size_t> (maxDepth)
                || (parent != nullptr && parent->numChildren >= maxChildrenPerElement)
                || ! attributesAreSafe (attributeList))
                return false;

            ElementRecord element { names.numberOf (name), parent != nullptr ? parent->index : -1,
                                    static_cast<int> (attributes.size()), 0 };

            if (element.tag == NameTable::tooMany)
                return false;

            for (auto** attribute = attributeList; *attribute != nullptr; attribute += 2)
            {
                const auto attributeName = names.numberOf (attribute[0]);

                if (attributeName == NameTable::tooMany || names.numberOf (binaryPropertyName (attribute)) == NameTable::tooMany)
                    return false;

                attributes.push_back ({ attributeName, attribute[1] });
                ++element.numAttributes;
            }

            if (parent != nullptr)
                ++parent->numChildren;

            openElements.push_back ({ static_cast<int> (elements.size()), 0 });
            elements.push_back (element);
            return true;
        }

        /** JUCE stores an attribute named "base64:x" whose value holds a point as the property x, a name
            of its own; any other attribute's property is its own name.
        */
        static std::string_view binaryPropertyName (const XML_Char* const* attribute)
        {
            std::string_view name (attribute[0]);

            if (name.rfind ("base64:", 0) == 0 && std::strchr (attribute[1], '.') != nullptr)
                name.remove_prefix (7);

            return name;
        }

        /** At most maxAttributesPerElement attributes. JUCE stores an attribute named "base64:x" as the
            property x holding binary data, so "x" and "base64:x" on one element would give one property two
            values, and the data must be safe to decode.
        */
        static bool attributesAreSafe (const XML_Char** attributes)
        {
            std::unordered_set<std::string_view> properties;

            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                if (properties.size() >= static_cast<std::size_t> (maxAttributesPerElement))
                    return false;

                const auto property = binaryPropertyName (attribute);
                const bool holdsBinaryData = property.size() < std::strlen (attribute[0]);

                if ((holdsBinaryData && ! isSafeBinaryValue (attribute[1])) || ! properties.insert (property).second)
                    return false;
            }

            return true;
        }

        /** JUCE's binary attribute text is "N.data": JUCE allocates the N bytes it names before decoding,
            so N must be a plain count that the data after the point can actually fill.
        */
        static bool isSafeBinaryValue (std::string_view text)
        {
            const auto dot = text.find ('.');
            const auto count = text.substr (0, dot);

            if (count.empty() || count.size() > 9
                || count.find_first_not_of ("0123456789") != std::string_view::npos)
                return false;

            std::size_t numCharacters = 0;

            for (auto c : text.substr (dot + 1))
                if ((static_cast<unsigned char> (c) & 0xc0) != 0x80)
                    ++numCharacters;

            const auto numBytes = std::stoull (std::string (count));
            return (numBytes * 8 + 5) / 6 <= numCharacters;
        }

        /** An element in document order: its tag's number, its parent's index (-1 for the root) and
            where its attributes stand in the list of all attributes.
        */
        struct ElementRecord
        {
            int tag;
            int parent;
            int firstAttribute;
            int numAttributes;
        };

        struct AttributeRecord
        {
            int name;
            std::string value;
        };

        /** An element whose end has not been read yet, and how many children it has so far. */
        struct OpenElement
        {
            int index;
            int numChildren;
        };

        XML_Parser parser;
        NameTable names;
        std::vector<ElementRecord> elements;
        std::vector<AttributeRecord> attributes;
        std::vector<OpenElement> openElements;
        bool refused = false;
    };

    /** What a text holds where JUCE looks for a number: its sign, whether there are digits and whether
        all of them are zero, and whether the exponent is too long for JUCE to read safely.
    */
    struct DecimalScan
    {
        bool startsOutsideAscii = false;
        bool hasDigits = false;
        bool allDigitsZero = true;
        bool negative = false;
        bool hugeExponent = false;
        bool negativeExponent = false;
    };

    /** The blanks JUCE skips before a number in every locale: C requires each locale to count these six
        as white space. Which other characters JUCE skips depends on the locale (U+3000 is a space in
        C.UTF-8 and not in C). Only tab, line feed, carriage return and space can stand in an XML value; the
        vertical tab and the form feed are counted too, so that every ASCII text reads as JUCE reads it.
    */
    bool isAsciiBlank (juce::juce_wchar c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    DecimalScan scanDecimal (juce::String::CharPointerType p)
    {
        DecimalScan scan;

        while (isAsciiBlank (*p))
            ++p;

        // Neither a sign, a digit nor a point: no number, whatever the locale makes of the character.
        scan.startsOutsideAscii = *p > 0x7f;

        if (*p == '-' || *p == '+')
            scan.negative = (p.getAndAdvance() == '-');

        for (bool pointSeen = false;; ++p)
        {
            if (p.isDigit())
            {
                scan.hasDigits = true;
                scan.allDigitsZero = scan.allDigitsZero && *p == '0';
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

        if (scan.hasDigits && (*p == 'e' || *p == 'E'))
        {
            ++p;

            if (*p == '-' || *p == '+')
                scan.negativeExponent = (p.getAndAdvance() == '-');

            while (*p == '0')
                ++p;

            int significantExponentDigits = 0;

            for (; p.isDigit(); ++p)
                ++significantExponentDigits;

            // JUCE accumulates the exponent in an int; a million is far beyond any double and still safe.
            scan.hugeExponent = significantExponentDigits > 6;
        }

        return scan;
    }

    double valueOf (const DecimalScan& scan, const juce::String& text)
    {
        if (! scan.hasDigits || scan.allDigitsZero)
            return 0.0;

        // A document is at most maxTextBytes long, so no run of mantissa digits can bring such an
        // exponent back into range.
        if (scan.hugeExponent)
            return scan.negativeExponent ? 0.0 : (scan.negative ? -largestValue : largestValue);

        return juce::jlimit (-largestValue, largestValue, text.getDoubleValue());
    }

    /** The shortest text that reads back as exactly this value. */
    juce::String shortestTextOf (double value)
    {
        char buffer[32] {};
        const auto result = std::to_chars (buffer, buffer + sizeof (buffer) - 1, value);
        *result.ptr = 0;
        return buffer;
    }

    /** JUCE reads a parameter's value text from each child of the root. A text JUCE would read
        differently from valueOf (or could not read safely, or could read differently in another locale)
        is replaced by the shortest text of the value it stands for; every other text is kept as it
        stands, so a saved state restores byte for byte.
    */
    void makeValueTextsSafe (juce::XmlElement& root)
    {
        static const juce::Identifier valueAttribute ("value");

        for (auto* child : root.getChildIterator())
        {
            if (! child->hasAttribute (valueAttribute.toString()))
                continue;

            const auto text = child->getStringAttribute (valueAttribute);
            const auto scan = scanDecimal (text.getCharPointer());
            const auto value = valueOf (scan, text);
            // From its first character on, an ASCII text is read the same in every locale.
            const bool juceReadsTheSame = ! scan.hugeExponent && ! scan.startsOutsideAscii
                                       && juce::exactlyEqual (text.getDoubleValue(), value);

            if (! juceReadsTheSame)
                child->setAttribute (valueAttribute, shortestTextOf (value));
        }
    }
}

//==============================================================================
std::unique_ptr<juce::XmlElement> parseText (const char* utf8, std::size_t numBytes)
{
    if (utf8 == nullptr || numBytes == 0 || numBytes > maxTextBytes)
        return nullptr;

    // The blob's text is UTF-8 whatever its declaration says; expat refuses bytes that are not.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                          &XML_ParserFree);
    if (parser == nullptr)
        return nullptr;

    DocumentRecorder recorder (parser.get());

    if (XML_Parse (parser.get(), utf8, static_cast<int> (numBytes), XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    auto root = recorder.buildTree();

    if (root != nullptr)
        makeValueTextsSafe (*root);

    return root;
}

bool isStateOfType (const juce::XmlElement& root, const juce::Identifier& stateType)
{
    // JUCE's own case-blind comparison follows the locale: under C.UTF-8 a long s (U+017F) is an "S".
    // Expat does not take that character in a name today; this comparison does not rely on it.
    const auto asciiLowerCase = [] (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };

    auto tag = root.getTagName().getCharPointer();
    auto type = stateType.getCharPointer();

    for (;;)
    {
        const auto c = tag.getAndAdvance();

        if (asciiLowerCase (c) != asciiLowerCase (type.getAndAdvance()))
            return false;

        if (c == 0)
            return true;
    }
}

std::unique_ptr<juce::XmlElement> parseBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= blobHeaderSize || juce::ByteOrder::littleEndianInt (data) != blobTag)
        return nullptr;

    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (textLength <= 0)
        return nullptr;

    // Only the bytes present count, and the text ends at its first zero byte.
    const auto* text = static_cast<const char*> (data) + blobHeaderSize;
    const auto available = static_cast<std::size_t> (juce::jmin (sizeInBytes - blobHeaderSize, textLength));
    return parseText (text, ::strnlen (text, juce::jmin (available, maxTextBytes + 1)));
}
}
