/*
 * Saves and restores OrvaluneAudioProcessor state through getStateInformation and
 * setStateInformation, checking the exact bytes written and how every kind of blob is read back.
 * blobAround frames text by hand as a four-byte tag, a little-endian 32-bit length, the text and a
 * closing zero, and textOf strips that framing again. Malformed, hostile, limit-testing and
 * locale-dependent documents are restored into processors whose parameters were set first, and a
 * refused document must leave the saved blob byte for byte as it was. The limits come from
 * StateDocument, and several tests build documents exactly at them and one past.
 */
#include "StateDocument.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <map>

namespace
{
    using TestSignals::parameterValue;
    using TestSignals::setParameter;

    // The text a fresh processor saves, with both parameters at 0; its 139 bytes plus 9 bytes of
    // framing make the 148-byte blob checked below.
    const std::string defaultDocument =
        R"(<?xml version="1.0" encoding="UTF-8"?> <ORVALUNE_STATE><PARAM id="orvalune" value="0.0"/><PARAM id="rainbow" value="0.0"/></ORVALUNE_STATE>)";

    /** A state blob around any text: tag, little-endian length, text, closing zero. */
    juce::MemoryBlock blobAround (const std::string& text, std::optional<std::uint32_t> lengthField = std::nullopt,
                                  const char* tag = "VC2!")
    {
        juce::MemoryBlock block;
        block.append (tag, 4);
        // lengthField lets a test write a length that disagrees with the text; swapIfBigEndian
        // makes the stored bytes little-endian on any host.
        const auto length = juce::ByteOrder::swapIfBigEndian (lengthField.value_or (static_cast<std::uint32_t> (text.size())));
        block.append (&length, 4);
        block.append (text.data(), text.size());
        // The empty literal supplies the single closing zero byte, so the framing is always 9
        // bytes.
        block.append ("", 1);
        return block;
    }

    juce::MemoryBlock save (OrvaluneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** The XML text inside a blob. */
    juce::String textOf (const juce::MemoryBlock& blob)
    {
        // Skips the 8 bytes of tag and length and leaves off the trailing zero: 9 bytes fewer than
        // the blob.
        return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, static_cast<int> (blob.getSize()) - 9);
    }

    void restore (OrvaluneAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    std::string documentWith (const std::string& params, const std::string& root = "ORVALUNE_STATE")
    {
        // One space separates the declaration from the root, as in saved text, so documents built
        // here compare equal to what a processor writes.
        return R"(<?xml version="1.0" encoding="UTF-8"?> <)" + root + ">" + params + "</" + root + ">";
    }

    /** Counts parameter changes reported to the host. */
    struct ChangeCounter final : juce::AudioProcessorListener
    {
        int changes = 0;
        // Counts every parameter change reported; the other callback does nothing.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };
}

TEST (SavedState, FreshInstanceSavesTheDefaultBlobByteForByte)
{
    OrvaluneAudioProcessor processor;
    const auto blob = save (processor);

    // 148 bytes: 8 of header, 139 of text and 1 zero.
    ASSERT_EQ (blob.getSize(), 148u);
    EXPECT_EQ (blob, blobAround (defaultDocument));
    // A second save of the same state must produce the same bytes.
    EXPECT_EQ (save (processor), blob);
}

TEST (SavedState, ValueTextsAndSizes)
{
    OrvaluneAudioProcessor processor;

    setParameter (processor, "rainbow", 1.0f);
    auto blob = save (processor);
    EXPECT_EQ (blob.getSize(), 148u);
    EXPECT_TRUE (textOf (blob).contains (R"(<PARAM id="rainbow" value="1.0"/>)"));

    setParameter (processor, "orvalune", 100.0f);
    blob = save (processor);
    // "100.0" is two characters longer than "0.0", so the text grows to 141 and the blob to 150.
    EXPECT_EQ (blob.getSize(), 150u);
    // The length field sits at offset 4, after the tag.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (blob.getData(), 4)), 141u);
    EXPECT_TRUE (textOf (blob).contains (R"(<PARAM id="orvalune" value="100.0"/>)"));

    setParameter (processor, "orvalune", 37.5f);
    EXPECT_TRUE (textOf (save (processor)).contains (R"(value="37.5")"));
}

TEST (SavedState, OverwritesWhateverTheBlockHeld)
{
    OrvaluneAudioProcessor processor;
    // 4000 bytes of 0xab: the save must replace the whole block, leaving no tail behind.
    juce::MemoryBlock block (4000, true);
    block.fillWith (0xab);
    processor.getStateInformation (block);
    EXPECT_EQ (block, blobAround (defaultDocument));
}

TEST (SavedState, RoundTripIntoAFreshInstance)
{
    OrvaluneAudioProcessor source;
    setParameter (source, "orvalune", 62.17f);
    setParameter (source, "rainbow", 1.0f);
    const auto blob = save (source);

    OrvaluneAudioProcessor target;
    restore (target, blob);
    EXPECT_FLOAT_EQ (parameterValue (target, "orvalune"), 62.17f);
    EXPECT_EQ (parameterValue (target, "rainbow"), 1.0f);
    // The restored instance must write the very same blob.
    EXPECT_EQ (save (target), blob);

    ChangeCounter counter;
    // Restores the blob already in effect a second time with a listener attached.
    target.addListener (&counter);
    restore (target, blob);
    target.removeListener (&counter);
    EXPECT_EQ (counter.changes, 0) << "restoring the state already in effect must not report changes";
}

TEST (SavedState, MalformedBlobsChangeNothing)
{
    const auto good = blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/><PARAM id="rainbow" value="0.0"/>)"));
    auto withLength = [] (std::uint32_t length) { return blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/>)"), length); };
    const std::string cutText = documentWith (R"(<PARAM id="orvalune" value="10.0"/>)");

    // Each case spoils a good blob in one way (header, tag, length field, text or structure), and
    // none may change a parameter. A length with its top bit set is negative when read as a signed
    // 32-bit count.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty", {} },
        { "only a header", juce::MemoryBlock (good.getData(), 8) },
        { "wrong tag", blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/>)"), std::nullopt, "VC1!") },
        { "tag in the other byte order", blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/>)"), std::nullopt, "!2CV") },
        { "length field zero", withLength (0) },
        { "length field with its top bit set", withLength (0x80000010u) },
        { "not XML", blobAround ("this is not a state") },
        { "empty text", blobAround ("") },
        { "cut inside the closing tag", blobAround (cutText.substr (0, cutText.size() - 3)) },
        { "cut before the closing tag", blobAround (cutText.substr (0, cutText.size() - 17)) },
        { "cut inside an attribute", blobAround (cutText.substr (0, 80)) },
        { "closed with a wrong tag name", blobAround (R"(<ORVALUNE_STATE><PARAM id="orvalune" value="10.0"/></ORVALUNE_STATX>)") },
        { "text after the root", blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/>)") + " trailing") },
        { "two roots", blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/>)") + "<ORVALUNE_STATE/>") },
        { "another plug-in's root", blobAround (documentWith (R"(<PARAM id="orvalune" value="10.0"/>)", "OTHER_STATE")) },
    };

    for (const auto& [name, blob] : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 55.5f);
        setParameter (processor, "rainbow", 1.0f);
        const auto before = save (processor);

        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (save (processor), before) << name;
    }

    OrvaluneAudioProcessor processor;
    setParameter (processor, "orvalune", 55.5f);
    const auto before = save (processor);

    // Sizes of 8 or less and negative sizes are refused although the data pointer is good, as is a
    // null pointer with a positive size.
    for (int count : { 0, 8, -1, -1000 })
        processor.setStateInformation (good.getData(), count);

    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (save (processor), before) << "counts of 8 or less and a null pointer";
}

TEST (SavedState, ReadsOnlyTheBytesPresentAndStopsAtTheZero)
{
    const auto document = documentWith (R"(<PARAM id="orvalune" value="25.0"/>)");

    OrvaluneAudioProcessor processor;
    // A length field of 100000 around a short text: only the bytes present are read.
    auto longLength = blobAround (document, 100000u);
    restore (processor, longLength);
    EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 25.0f);

    OrvaluneAudioProcessor other;
    auto withTail = blobAround (document);
    // Bytes after the closing zero are not read.
    withTail.append ("<garbage", 8);
    restore (other, withTail);
    EXPECT_FLOAT_EQ (parameterValue (other, "orvalune"), 25.0f);
}

TEST (SavedState, RootTagMatchesIgnoringCase)
{
    OrvaluneAudioProcessor processor;
    restore (processor, blobAround (documentWith (R"(<PARAM id="orvalune" value="33.0"/>)", "orvalune_state")));
    EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 33.0f);
}

TEST (SavedState, ParametersADocumentDoesNotNameKeepTheirValues)
{
    OrvaluneAudioProcessor processor;
    setParameter (processor, "orvalune", 20.0f);
    setParameter (processor, "rainbow", 1.0f);

    // Only orvalune is named, so rainbow keeps 1.
    restore (processor, blobAround (documentWith (R"(<PARAM id="orvalune" value="70.0"/>)")));
    EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 70.0f);
    EXPECT_EQ (parameterValue (processor, "rainbow"), 1.0f);

    // A root with no children changes neither parameter.
    restore (processor, blobAround (R"(<?xml version="1.0" encoding="UTF-8"?> <ORVALUNE_STATE/>)"));
    EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 70.0f);
    EXPECT_EQ (parameterValue (processor, "rainbow"), 1.0f);

    // An id differing only in letter case names nothing.
    restore (processor, blobAround (documentWith (R"(<PARAM id="RAINBOW" value="0.0"/>)")));
    EXPECT_EQ (parameterValue (processor, "rainbow"), 1.0f);

    // The tree saved afterwards still holds both parameters.
    const auto saved = textOf (save (processor));
    EXPECT_TRUE (saved.contains (R"(id="orvalune" value="70.0")"));
    EXPECT_TRUE (saved.contains (R"(id="rainbow" value="1.0")"));
}

TEST (SavedState, MissingOrOddValuesGoThroughTheRange)
{
    struct Case { const char* params; float width, rainbow; };
    // A PARAM without a value reads as 0. Values are clamped to 0..100 and kept to two decimals
    // (33.333 → 33.33, 33.337 → 33.34, 0.125 → 0.13), text that is no number reads as 0, and a
    // parameter left out keeps its preset.
    const std::vector<Case> cases {
        { R"(<PARAM id="orvalune"/><PARAM id="rainbow"/>)", 0.0f, 0.0f },
        { R"(<PARAM id="orvalune" value="250"/>)", 100.0f, 1.0f },
        { R"(<PARAM id="orvalune" value="-5"/>)", 0.0f, 1.0f },
        { R"(<PARAM id="orvalune" value="33.333"/>)", 33.33f, 1.0f },
        { R"(<PARAM id="orvalune" value="33.337"/>)", 33.34f, 1.0f },
        { R"(<PARAM id="orvalune" value="0.125"/>)", 0.13f, 1.0f },
        { R"(<PARAM id="orvalune" value="loud"/>)", 0.0f, 1.0f },
        { R"(<PARAM id="rainbow" value="0.0"/>)", 50.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 50.0f);
        setParameter (processor, "rainbow", 1.0f);
        restore (processor, blobAround (documentWith (c.params)));
        EXPECT_NEAR (parameterValue (processor, "orvalune"), c.width, 1e-4f) << c.params;
        EXPECT_EQ (parameterValue (processor, "rainbow"), c.rainbow) << c.params;
    }
}

// A project file is untrusted: anything that is not a plain, well-formed UTF-8 document of a sane size
// is refused as a whole, before JUCE's own parser could trip over it.
TEST (SavedState, HostileDocumentsChangeNothing)
{
    // Sixteen nested elements inside the root, 17 levels with it; the fifteen-deep document in the
    // next test, 16 with the root, is accepted.
    const std::string nested = [] { std::string s; for (int i = 0; i < 16; ++i) s += "<a>"; for (int i = 0; i < 16; ++i) s += "</a>"; return s; }();
    // 70 KiB of blanks puts the document past 64 KiB.
    const std::string padding (70 * 1024, ' ');

    const std::vector<std::pair<const char*, std::string>> cases {
        { "document type declaration", R"(<!DOCTYPE ORVALUNE_STATE><ORVALUNE_STATE><PARAM id="orvalune" value="10"/></ORVALUNE_STATE>)" },
        { "entity declaration", R"(<!DOCTYPE s [<!ENTITY w "10">]><ORVALUNE_STATE><PARAM id="orvalune" value="&w;"/></ORVALUNE_STATE>)" },
        { "malformed document type", R"(<!DOCTYPE [<ORVALUNE_STATE><PARAM id="orvalune" value="10"/></ORVALUNE_STATE>)" },
        { "undeclared entity", documentWith (R"(<PARAM id="orvalune" value="&w;"/>)") },
        { "ampersand never closed", documentWith ("<PARAM id=\"orvalune\" value=\"&\xc3\xa9\xc3\xa9\"/>") },
        { "invalid UTF-8 in text", documentWith ("&\xff\xfe<PARAM id=\"orvalune\" value=\"10\"/>") },
        { "invalid UTF-8 in a value", documentWith ("<PARAM id=\"orvalune\" value=\"1\xc0\xaf\"/>") },
        { "the same attribute twice", documentWith (R"(<PARAM id="orvalune" value="10" value="20"/>)") },
        { "two ids", documentWith (R"(<PARAM id="orvalune" id="rainbow" value="0"/>)") },
        { "a value and a binary value", documentWith (R"(<PARAM id="orvalune" value="10" base64:value="3.AAAA"/>)") },
        { "binary data of a negative size", documentWith (R"(<PARAM id="orvalune" value="10" base64:blob="-66.AAAA"/>)") },
        { "binary data larger than its text", documentWith (R"(<PARAM id="orvalune" value="10" base64:blob="999999999.AAAA"/>)") },
        { "nested deeper than 16 elements", documentWith (R"(<PARAM id="orvalune" value="10"/>)" + nested) },
        { "larger than 64 KiB", documentWith (R"(<PARAM id="orvalune" value="10"/>)" + padding) },
        { "declaration after leading blanks", "  " + documentWith (R"(<PARAM id="orvalune" value="10"/>)") },
    };

    for (const auto& [name, text] : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 55.5f);
        setParameter (processor, "rainbow", 1.0f);
        const auto before = save (processor);

        restore (processor, blobAround (text));
        // Whole saved blobs are compared, so a change to either parameter or to the tree fails.
        EXPECT_TRUE (save (processor) == before) << name << " restored " << textOf (save (processor));
    }
}

// Comments, processing instructions, character data and entities are read as XML reads them; only the
// elements and their attributes reach the parameters. The deepest and largest accepted documents sit just
// inside the limits.
TEST (SavedState, WellFormedOdditiesRestoreWhatTheElementsSay)
{
    const std::string nested = [] { std::string s; for (int i = 0; i < 15; ++i) s += "<a>"; for (int i = 0; i < 15; ++i) s += "</a>"; return s; }();
    // Pads with a comment so the document is exactly 64 KiB: base.size() plus the 7 characters of
    // "<!--" and "-->" plus the filler.
    const auto padded = [] (const std::string& params)
    {
        const auto base = documentWith (params);
        return documentWith (params + "<!--" + std::string (64 * 1024 - base.size() - 7, 'x') + "-->");
    };

    // The CDATA section holds PARAM-like text that must stay character data, so only the element's
    // 12.0 reaches the parameter.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "processing instruction and text inside the root", documentWith (R"(<?p?>x<PARAM id="orvalune" value="12.0"/>)") },
        { "comment and character data", documentWith (R"(<!-- c --><![CDATA[<PARAM id="orvalune" value="99"/>]]><PARAM id="orvalune" value="12.0"/>)") },
        { "a base64 name JUCE keeps as text", documentWith (R"(<PARAM id="orvalune" base64:value="050" value="12.0"/>)") },
        { "binary data JUCE can decode", documentWith (R"(<PARAM id="orvalune" value="12.0" base64:extra="3.AAAA"/>)") },
        { "character references", documentWith (R"(<PARAM id="orvalune" value="&#49;&#x32;.0"/>)") },
        { "no declaration", R"(<ORVALUNE_STATE><PARAM id="orvalune" value="12.0"/></ORVALUNE_STATE>)" },
        { "sixteen elements deep", documentWith (R"(<PARAM id="orvalune" value="12.0"/>)" + nested) },
        { "exactly 64 KiB", padded (R"(<PARAM id="orvalune" value="12.0"/>)") },
    };

    // The padded case must be exactly at the size limit, or it would not test the limit.
    ASSERT_EQ (cases.back().second.size(), 64u * 1024u);

    for (const auto& [name, text] : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "rainbow", 1.0f);
        restore (processor, blobAround (text));
        EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 12.0f) << name;
        // None of these documents names rainbow, so it keeps 1.
        EXPECT_EQ (parameterValue (processor, "rainbow"), 1.0f) << name;
    }
}

// Every value text has a stated reading: a decimal number through the parameter's range, anything else
// as 0. No parameter ever holds a non-finite value, and the state saved afterwards carries no such text.
TEST (SavedState, EveryValueTextReadsAsAFiniteNumber)
{
    struct Case { const char* text; float width; float rainbow; };
    // Non-finite texts and overflowing exponents: overflow upwards clamps to the top, overflow
    // downwards and underflow give 0. A leading blank and sign are skipped, "12abc" reads 12, and
    // any rainbow value of 0.5 or more comes out as 1.
    const std::vector<Case> cases {
        { "nan", 0.0f, 0.0f },
        { "-NaN", 0.0f, 0.0f },
        { "inf", 0.0f, 0.0f },
        { "-Infinity", 0.0f, 0.0f },
        { "0e400", 0.0f, 0.0f },
        { "-0.000e99999999999", 0.0f, 0.0f },
        { "1e400", 100.0f, 1.0f },
        { "-1e400", 0.0f, 0.0f },
        { "7e99999999999", 100.0f, 1.0f },
        { "7e-99999999999", 0.0f, 0.0f },
        { "1e1", 10.0f, 1.0f },
        { " +12.5", 12.5f, 1.0f },
        { "12abc", 12.0f, 1.0f },
        { ".5", 0.5f, 1.0f },
        { "", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 50.0f);
        setParameter (processor, "rainbow", 1.0f);
        const auto text = juce::String (c.text).toStdString();
        restore (processor, blobAround (documentWith (R"(<PARAM id="orvalune" value=")" + text
                                                      + R"("/><PARAM id="rainbow" value=")" + text + R"("/>)")));

        EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), c.width) << c.text;
        EXPECT_EQ (parameterValue (processor, "rainbow"), c.rainbow) << c.text;

        const auto saved = save (processor);
        // The saved text may contain no spelling of NaN or infinity in any letter case.
        EXPECT_FALSE (textOf (saved).containsIgnoreCase ("nan") || textOf (saved).containsIgnoreCase ("inf")) << c.text;

        OrvaluneAudioProcessor reloaded;
        // Saving and reloading must give the same values again.
        restore (reloaded, saved);
        EXPECT_FLOAT_EQ (parameterValue (reloaded, "orvalune"), c.width) << c.text;
        EXPECT_EQ (parameterValue (reloaded, "rainbow"), c.rainbow) << c.text;
    }
}

namespace
{
    std::string repeatedText (int count, const std::function<std::string (int)>& item)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += item (i);

        return text;
    }

    std::string notes (int count)
    {
        // Elements <NOTE n="i"/> numbered from 0.
        return repeatedText (count, [] (int i) { return R"(<NOTE n=")" + std::to_string (i) + R"("/>)"; });
    }

    std::string extraAttributes (int count)
    {
        // Attributes a0, a1 and so on, each with an empty value.
        return repeatedText (count, [] (int i) { return " a" + std::to_string (i) + R"(="")"; });
    }

    const std::string widthParam = R"(<PARAM id="orvalune" value="12.0"/>)";
    const std::string rainbowParam = R"(<PARAM id="rainbow" value="1.0"/>)";

    // Documents in the form the plug-in writes, with `count` children or attributes in one place.
    std::string rootWithChildren (int count)
    {
        // count − 2 notes plus the two PARAMs give the root exactly count children.
        return documentWith (widthParam + notes (count - 2) + rainbowParam);
    }

    std::string childWithChildren (int count)
    {
        // Here the NOTES element holds count children and the root just three.
        return documentWith (widthParam + "<NOTES>" + notes (count) + "</NOTES>" + rainbowParam);
    }

    std::string parameterWithAttributes (int count)
    {
        // id and value plus count − 2 extras give the PARAM count attributes.
        return documentWith (R"(<PARAM id="orvalune" value="12.0")" + extraAttributes (count - 2) + "/>" + rainbowParam);
    }

    std::string rootWithAttributes (int count)
    {
        // The root carries only the count extras.
        return R"(<?xml version="1.0" encoding="UTF-8"?> <ORVALUNE_STATE)" + extraAttributes (count) + ">"
             + widthParam + rainbowParam + "</ORVALUNE_STATE>";
    }
}

// No state has more than a handful of children or attributes on an element. A document with more than
// the limits allow is refused as a whole; one at the limits restores, keeps every element and attribute
// in its order, and saves back byte for byte.
TEST (SavedState, ChildrenAndAttributesPerElementAreLimited)
{
    using StateDocument::maxAttributesPerElement;
    using StateDocument::maxChildrenPerElement;

    struct Case { const char* name; std::string (*document) (int count); int limit; };
    const std::vector<Case> cases {
        { "children of the root", rootWithChildren, maxChildrenPerElement },
        { "children of a child", childWithChildren, maxChildrenPerElement },
        { "attributes of a parameter", parameterWithAttributes, maxAttributesPerElement },
        { "attributes of the root", rootWithAttributes, maxAttributesPerElement },
    };

    for (const auto& c : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 55.5f);
        const auto before = save (processor);

        // One past the limit is refused as a whole.
        restore (processor, blobAround (c.document (c.limit + 1)));
        EXPECT_TRUE (save (processor) == before) << c.name << ": one over the limit must change nothing";

        const auto atTheLimit = c.document (c.limit);
        restore (processor, blobAround (atTheLimit));
        EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 12.0f) << c.name;
        EXPECT_EQ (parameterValue (processor, "rainbow"), 1.0f) << c.name;
        // The saved text must equal the restored text, so every extra element and attribute
        // survives in its order.
        EXPECT_EQ (textOf (save (processor)), juce::String (atTheLimit)) << c.name;
    }
}

namespace
{
    /** Whether JUCE's process-wide pool of names holds this name. Asking puts it there when it is not,
        so ask about each name once, after the pool was last swept.
    */
    bool isPooled (const std::string& name)
    {
        // When the name was absent, the pool keeps the probe itself and hands back the same
        // characters; only a copy placed there earlier comes back at a different address.
        const auto probe = juce::String::fromUTF8 (name.c_str());
        const auto pooled = juce::StringPool::getGlobalPool().getPooledString (probe);
        return pooled.getCharPointer().getAddress() != probe.getCharPointer().getAddress();
    }

    /** Names no other document uses: the prefix, then a number. */
    std::vector<std::string> ownNames (const std::string& prefix, int count)
    {
        std::vector<std::string> names;

        for (int i = 0; i < count; ++i)
            names.push_back (prefix + std::to_string (i));

        return names;
    }

    std::string elementsNamed (const std::vector<std::string>& names)
    {
        // Each name becomes one empty element.
        return repeatedText (static_cast<int> (names.size()), [&] (int i) { return "<" + names[(size_t) i] + "/>"; });
    }

    std::string nestedDeeperThanAllowed()
    {
        // maxDepth nested elements inside the root, one level more than allowed.
        return repeatedText (StateDocument::maxDepth, [] (int) { return std::string ("<a>"); })
             + repeatedText (StateDocument::maxDepth, [] (int) { return std::string ("</a>"); });
    }
}

// Every name a restored document holds stays in JUCE's process-wide pool while its state lives, so the
// names a document may bring in are limited, and a refused document brings in none of them, whichever
// limit refuses it and wherever its last name stands. A document's own names count with the state's
// four (ORVALUNE_STATE, PARAM, id and value), and a binary attribute brings its property's name too.
TEST (SavedState, NamesADocumentBringsInAreLimited)
{
    using StateDocument::maxDistinctNames;
    constexpr int stateNames = 4;

    struct Case { const char* name; std::vector<std::string> own; std::string (*document) (const std::vector<std::string>&); bool restores; };
    // Puts the case's own names as elements between the two PARAMs.
    const auto plain = [] (const std::vector<std::string>& own) { return documentWith (widthParam + elementsNamed (own) + rainbowParam); };

    // At the bound the own names plus the state's four reach maxDistinctNames exactly, and one
    // beyond adds one more. "late" reaches the extra name through the attribute lastName. In the
    // BLOB cases BLOB and the attribute bring the total to the bound; only a decodable binary
    // value adds its property's name and goes past. The notes case repeats NOTE and n 4000 times.
    const std::vector<Case> cases {
        { "at the bound", ownNames ("bound", maxDistinctNames - stateNames), plain, true },
        { "one beyond", ownNames ("beyond", maxDistinctNames - stateNames + 1), plain, false },
        { "one beyond, the last an attribute's name", ownNames ("late", maxDistinctNames - stateNames),
          [] (const std::vector<std::string>& own) { return documentWith (widthParam + elementsNamed (own) + R"(<PARAM id="rainbow" value="1.0" lastName=""/>)"); },
          false },
        { "the same few names thousands of times", {},
          [] (const std::vector<std::string>&) { return documentWith (widthParam + repeatedText (16, [] (int) { return "<NOTES>" + notes (250) + "</NOTES>"; }) + rainbowParam); },
          true },
        { "refused at its end by another limit", ownNames ("deep", 40),
          [] (const std::vector<std::string>& own) { return documentWith (widthParam + elementsNamed (own) + rainbowParam + nestedDeeperThanAllowed()); },
          false },
        { "binary data brings its property's name", ownNames ("binary", maxDistinctNames - stateNames - 2),
          [] (const std::vector<std::string>& own) { return documentWith (widthParam + elementsNamed (own) + rainbowParam + R"(<BLOB base64:data="3.AAAA"/>)"); },
          false },
        { "a base64 name kept as text brings one name", ownNames ("text", maxDistinctNames - stateNames - 2),
          [] (const std::vector<std::string>& own) { return documentWith (widthParam + elementsNamed (own) + rainbowParam + R"(<BLOB base64:data="AAAA"/>)"); },
          true },
    };

    for (const auto& c : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 55.5f);
        const auto before = save (processor);
        const auto document = c.document (c.own);

        // A sweep of the pool also keeps JUCE from sweeping it again for 30 s, so that names a refused
        // document had put there would still be found.
        juce::StringPool::getGlobalPool().garbageCollect();
        restore (processor, blobAround (document));

        if (c.restores)
        {
            EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), 12.0f) << c.name;
            // Documents that restore must save back as the same text.
            EXPECT_EQ (textOf (save (processor)), juce::String (document)) << c.name;
            continue;
        }

        EXPECT_TRUE (save (processor) == before) << c.name << ": must change nothing";

        std::string broughtIn;

        // Probes only the case's own names, each once after the sweep, as isPooled requires.
        for (const auto& name : c.own)
            if (isPooled (name))
                broughtIn += " " + name;

        EXPECT_EQ (broughtIn, "") << c.name << ": a refused document brought names into the pool";
    }
}

// A host may set any locale; the same project must restore the same in each. Before a number only ASCII
// blanks are skipped: a character some locale counts as white space (C.UTF-8 counts U+3000, U+2028 and
// U+2003, C does not) makes the text "not a number" in every locale, and so does U+00A0, which none
// counts. The root tag ignores letter case only for A to Z: JUCE's comparison would take a long s
// (U+017F) for an S under C.UTF-8 (expat does not take it in a name either).
TEST (SavedState, EveryLocaleReadsAStateTheSame)
{
    struct Case { const char* name; std::string valueText; float width; std::string root = "ORVALUNE_STATE"; };
    // Each value is 62.5 after one blank character written as a reference or raw bytes; only ASCII
    // blanks give 62.5, the rest give 0. The long-s root is refused, so the width stays at its
    // preset 55.5.
    const std::vector<Case> cases {
        { "ideographic space", "&#x3000;62.5", 0.0f },
        { "ideographic space written out", "\xe3\x80\x80" "62.5", 0.0f },
        { "line separator", "&#x2028;62.5", 0.0f },
        { "em space", "&#x2003;62.5", 0.0f },
        { "no-break space", "&#xA0;62.5", 0.0f },
        { "next line", "&#x85;62.5", 0.0f },
        { "a blank, then an ideographic space", " &#x3000;62.5", 0.0f },
        { "ASCII blanks", "&#32;&#9;&#10;&#13;62.5", 62.5f },
        { "a long s in the root tag", "62.5", 55.5f, "ORVALUNE_\xc5\xbfTATE" },
        { "lower case root tag", "62.5", 62.5f, "orvalune_state" },
    };

    // The locale is put back on every exit, including the GTEST_SKIP below.
    const juce::String previousLocale (std::setlocale (LC_ALL, nullptr));
    const juce::ScopeGuard restoreLocale { [&] { std::setlocale (LC_ALL, previousLocale.toRawUTF8()); } };

    std::map<std::string, std::vector<juce::MemoryBlock>> savedIn;

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        if (std::setlocale (LC_ALL, locale) == nullptr)
            GTEST_SKIP() << "no " << locale << " locale on this machine";

        for (const auto& c : cases)
        {
            OrvaluneAudioProcessor processor;
            setParameter (processor, "orvalune", 55.5f);
            restore (processor, blobAround (documentWith (R"(<PARAM id="orvalune" value=")" + c.valueText + R"("/>)", c.root)));

            EXPECT_FLOAT_EQ (parameterValue (processor, "orvalune"), c.width) << c.name << " in " << locale;
            // Kept per locale so the blobs can be compared byte for byte across locales
            // afterwards.
            savedIn[locale].push_back (save (processor));
        }

        // isStateOfType must refuse the long-s name in every locale.
        EXPECT_FALSE (StateDocument::isStateOfType (juce::XmlElement (juce::String::fromUTF8 ("ORVALUNE_\xc5\xbfTATE")),
                                                    "ORVALUNE_STATE")) << "in " << locale;
    }

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE (savedIn["C"][i] == savedIn["C.UTF-8"][i]) << cases[i].name << ": saved " << textOf (savedIn["C"][i])
                                                               << " in C and " << textOf (savedIn["C.UTF-8"][i]) << " in C.UTF-8";
}

// A document just inside the limits can grow past them when written again: its attribute values by
// escaping (each apostrophe becomes "&apos;"), the root by the parameter it did not name, a parameter's
// element by the value JUCE writes into it. What is saved must still read back: it keeps just the
// parameters.
TEST (SavedState, AStateThatGrowsPastTheLimitsSavesJustItsParameters)
{
    // Each apostrophe is written back as "&apos;", five characters more.
    const auto apostrophes = [] (std::size_t count) { return R"(<NOTE text=")" + std::string (count, '\'') + R"("/>)"; };
    // The same document with an empty text, used to size the filler so the first case is exactly
    // 64 KiB.
    const auto shortOfTheSizeLimit = documentWith (R"(<PARAM id="orvalune" value="42.0"/>)" + apostrophes (0));

    struct Case { const char* name; std::string document; float width; };
    // The children case holds maxChildrenPerElement − 1 notes plus one PARAM, full until saving
    // adds rainbow; the attributes case has id plus maxAttributesPerElement − 1 extras, full until
    // saving adds value, and its missing value reads 0.
    const std::vector<Case> cases {
        { "values that grow when escaped",
          documentWith (R"(<PARAM id="orvalune" value="42.0"/>)" + apostrophes (64 * 1024 - shortOfTheSizeLimit.size())), 42.0f },
        { "children, one parameter not named",
          documentWith (R"(<PARAM id="orvalune" value="42.0"/>)" + notes (StateDocument::maxChildrenPerElement - 1)), 42.0f },
        { "attributes, the value left out",
          documentWith (R"(<PARAM id="orvalune")" + extraAttributes (StateDocument::maxAttributesPerElement - 1) + "/>"), 0.0f },
    };

    ASSERT_EQ (cases.front().document.size(), 64u * 1024u);

    for (const auto& c : cases)
    {
        OrvaluneAudioProcessor processor;
        setParameter (processor, "orvalune", 55.5f);
        setParameter (processor, "rainbow", 1.0f);
        restore (processor, blobAround (c.document));
        ASSERT_FLOAT_EQ (parameterValue (processor, "orvalune"), c.width) << c.name;

        const auto saved = save (processor);
        // One decimal, as saved text writes it: 42.0 or 0.0.
        const auto widthText = juce::String (c.width, 1).toStdString();
        // The saved text holds only the two PARAMs; notes and extra attributes are dropped.
        EXPECT_EQ (textOf (saved), juce::String (documentWith (R"(<PARAM id="orvalune" value=")" + widthText + R"("/>)"
                                                               + R"(<PARAM id="rainbow" value="1.0"/>)"))) << c.name;

        OrvaluneAudioProcessor reloaded;
        restore (reloaded, saved);
        EXPECT_FLOAT_EQ (parameterValue (reloaded, "orvalune"), c.width) << c.name;
        EXPECT_EQ (parameterValue (reloaded, "rainbow"), 1.0f) << c.name;
    }
}
