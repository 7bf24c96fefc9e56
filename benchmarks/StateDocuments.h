#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** What the state benchmarks build their documents from. */
namespace StateDocuments
{
    /** A short tag or attribute name of its own for every index: a0, a1, ... az, a10 ... (base 36). */
    inline std::string nameFor (char prefix, int index)
    {
        std::string digits;

        do
        {
            digits.insert (digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[index % 36]);
            index /= 36;
        } while (index > 0);

        return prefix + digits;
    }

    /** A state blob around a document: tag, little-endian length, text, closing zero. */
    inline juce::MemoryBlock blobOf (const std::string& text)
    {
        juce::MemoryBlock blob;
        blob.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (text.size()));
        blob.append (&length, 4);
        blob.append (text.data(), text.size());
        blob.append ("", 1);
        return blob;
    }
}
