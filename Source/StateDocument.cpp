#include "StateDocument.h"

#include <expat.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace StateDocument
{
namespace
{
    constexpr std::uint32_t blobTag = 0x21324356;   // "VC2!" read as a little-endian number
    constexpr int blobHeaderSize = 8;
    constexpr double largestValue = 1.0e30;         // far outside every range, and finite in single precision

    /** Builds the element tree while expat reads the document, and stops the parse at anything refused:
        a document type declaration (and with it every entity declaration), nesting deeper than maxDepth,
        more children or attributes on an element than its limit, two attributes that JUCE would store
        under one property name, or binary data JUCE cannot decode safely.

        JUCE appends a child by walking its parent's whole list of children, so the children of each open
        element wait in a list of their own and go to it at its end, each put in front of the others.
    */
    class TreeBuilder
    {
    public:
        explicit TreeBuilder (XML_Parser parserToUse) : parser (parserToUse)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetStartDoctypeDeclHandler (parser, refuseDoctype);
            XML_SetEntityDeclHandler (parser, refuseEntityDeclaration);
        }

        std::unique_ptr<juce::XmlElement> takeRoot() { return std::move (root); }

    private:
        static TreeBuilder& from (void* userData) { return *static_cast<TreeBuilder*> (userData); }

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& builder = from (userData);

            if (builder.refused)
                return;

            auto* siblings = builder.openElements.empty() ? nullptr : &builder.openElements.back().children;

            if (builder.openElements.size() >= static_cast<std::size_t> (maxDepth)
                || (siblings != nullptr && siblings->size() >= static_cast<std::size_t> (maxChildrenPerElement))
                || ! attributesAreSafe (attributes))
            {
                builder.refuse();
                return;
            }

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));

            // With at most maxAttributesPerElement attributes, JUCE's walk along the list stays short.
            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute[0])),
                                       juce::String::fromUTF8 (attribute[1]));

            auto* raw = element.get();

            if (siblings == nullptr)
                builder.root = std::move (element);
            else
                siblings->push_back (std::move (element));

            builder.openElements.push_back ({ raw, {} });
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& builder = from (userData);

            // Expat still reports the end of an empty element whose start was refused.
            if (builder.refused)
                return;

            auto& ended = builder.openElements.back();

            for (auto child = ended.children.rbegin(); child != ended.children.rend(); ++child)
                ended.element->prependChildElement (child->release());

            builder.openElements.pop_back();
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

                std::string_view name (attribute[0]);
                const std::string_view value (attribute[1]);

                // Without a point in its value JUCE keeps such an attribute as text under its full name.
                if (name.rfind ("base64:", 0) == 0 && value.find ('.') != std::string_view::npos)
                {
                    name.remove_prefix (7);

                    if (! isSafeBinaryValue (value))
                        return false;
                }

                if (! properties.insert (name).second)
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

        /** An element whose end has not been read yet, and the children read so far, in their order. */
        struct OpenElement
        {
            juce::XmlElement* element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        XML_Parser parser;
        std::unique_ptr<juce::XmlElement> root;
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

    TreeBuilder builder (parser.get());

    if (XML_Parse (parser.get(), utf8, static_cast<int> (numBytes), XML_TRUE) != XML_STATUS_OK)
        return nullptr;

    auto root = builder.takeRoot();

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
