#pragma once

// What the host test and the in-process reference renderer exchange: stereo audio as raw files and the
// parameter changes of a render as command-line arguments. Both programs include this header, so the
// two sides read and write exactly the same format.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace renderexchange
{
    /** A normalised parameter value that is set before the given block is processed. Block 0 means
        before preparation, as a host sets a loaded plug-in up before it starts playback.
    */
    struct ParameterChange
    {
        int block = 0;
        int parameterIndex = 0;
        float normalisedValue = 0.0f;
    };

    /** "block:index:value", the value as a hexadecimal float so that it crosses over bit for bit. */
    inline juce::String toArgument (const ParameterChange& change)
    {
        char value[64];
        std::snprintf (value, sizeof (value), "%a", static_cast<double> (change.normalisedValue));
        return juce::String (change.block) + ":" + juce::String (change.parameterIndex) + ":" + juce::String (value);
    }

    inline std::optional<ParameterChange> parseChange (const juce::String& argument)
    {
        const auto fields = juce::StringArray::fromTokens (argument, ":", "");

        if (fields.size() != 3 || ! fields[0].containsOnly ("0123456789") || ! fields[1].containsOnly ("0123456789")
            || fields[0].isEmpty() || fields[1].isEmpty())
            return std::nullopt;

        char* end = nullptr;
        const auto valueText = fields[2].toStdString();
        const auto value = std::strtof (valueText.c_str(), &end);

        if (valueText.empty() || end != valueText.c_str() + valueText.size())
            return std::nullopt;

        return ParameterChange { fields[0].getIntValue(), fields[1].getIntValue(), value };
    }

    /** Stereo audio file: every left sample, then every right sample, as native 32-bit floats. */
    inline bool writeStereo (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        if (audio.getNumChannels() != 2)
            return false;

        const auto bytesPerChannel = static_cast<size_t> (audio.getNumSamples()) * sizeof (float);
        juce::MemoryBlock data (2 * bytesPerChannel);
        std::memcpy (data.getData(), audio.getReadPointer (0), bytesPerChannel);
        std::memcpy (juce::addBytesToPointer (data.getData(), bytesPerChannel), audio.getReadPointer (1), bytesPerChannel);
        return file.replaceWithData (data.getData(), data.getSize());
    }

    inline std::optional<juce::AudioBuffer<float>> readStereo (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.getSize() % (2 * sizeof (float)) != 0)
            return std::nullopt;

        const auto numSamples = static_cast<int> (data.getSize() / (2 * sizeof (float)));
        const auto bytesPerChannel = static_cast<size_t> (numSamples) * sizeof (float);
        juce::AudioBuffer<float> audio (2, numSamples);
        std::memcpy (audio.getWritePointer (0), data.getData(), bytesPerChannel);
        std::memcpy (audio.getWritePointer (1), juce::addBytesToPointer (data.getData(), bytesPerChannel), bytesPerChannel);
        return audio;
    }
}
