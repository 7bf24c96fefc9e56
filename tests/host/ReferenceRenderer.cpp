// The in-process reference for the host test: runs OrvaluneAudioProcessor directly, in the order a
// plug-in wrapper drives it (construction, parameters, preparation, blocks), and writes the output.
//
// Usage: zunora_host_reference INPUT OUTPUT SAMPLE_RATE BLOCK_SIZE [--state FILE] [BLOCK:INDEX:VALUE ...]
//   INPUT, OUTPUT  stereo raw files (see RenderExchange.h)
//   --state FILE   also writes the processor's saved state, taken after the last block
//   BLOCK:INDEX:VALUE  sets parameter INDEX to a normalised VALUE before block BLOCK (0: before preparing)

#include "PluginProcessor.h"
#include "RenderExchange.h"

#include <iostream>

namespace
{
    // Every failure prints here and ends the program with exit code 2.
    int fail (const juce::String& message)
    {
        std::cerr << "zunora_host_reference: " << message << std::endl;
        return 2;
    }

    // Applies only the changes for this block, in command-line order, so a later change to the
    // same parameter wins. main has already checked every index.
    void applyChanges (juce::AudioProcessor& processor, const std::vector<renderexchange::ParameterChange>& changes,
                       int block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                processor.getParameters()[change.parameterIndex]->setValueNotifyingHost (change.normalisedValue);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc < 5)
        return fail ("usage: INPUT OUTPUT SAMPLE_RATE BLOCK_SIZE [--state FILE] [BLOCK:INDEX:VALUE ...]");

    const juce::File inputFile (juce::String::fromUTF8 (argv[1]));
    const juce::File outputFile (juce::String::fromUTF8 (argv[2]));
    // Text that is not a number reads as 0 and is rejected by the rate and block size check below.
    const auto sampleRate = juce::String (argv[3]).getDoubleValue();
    const auto blockSize = juce::String (argv[4]).getIntValue();
    std::optional<juce::File> stateFile;
    std::vector<renderexchange::ParameterChange> changes;

    for (int i = 5; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        // A final --state with no file after it falls through to parseChange, which rejects it as
        // a bad argument.
        if (argument == "--state" && i + 1 < argc)
        {
            stateFile = juce::File (juce::String::fromUTF8 (argv[++i]));
        }
        else if (const auto change = renderexchange::parseChange (argument))
        {
            changes.push_back (*change);
        }
        else
        {
            return fail ("bad argument " + argument);
        }
    }

    auto input = renderexchange::readStereo (inputFile);

    if (! input || sampleRate <= 0.0 || blockSize <= 0)
        return fail ("cannot read " + inputFile.getFullPathName() + " or bad rate/block size");

    OrvaluneAudioProcessor processor;

    // Checked before anything is applied, so an unknown index stops the run before any parameter
    // is set.
    for (const auto& change : changes)
        if (change.parameterIndex < 0 || change.parameterIndex >= processor.getParameters().size())
            return fail ("no parameter " + juce::String (change.parameterIndex));

    // Block 0 changes are set before preparation, as a host sets up a loaded plug-in before
    // playback starts.
    applyChanges (processor, changes, 0);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto& audio = *input;
    // Allocated once at full size; the setSize below only shrinks it for a shorter last block.
    // 1000 samples in blocks of 256 give blocks at 0, 256, 512 and 768, the last one 232 long.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0, index = 0; start < audio.getNumSamples(); start += blockSize, ++index)
    {
        // Block 0 changes were applied before preparation and are not set again here.
        if (index > 0)
            applyChanges (processor, changes, index);

        const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
        block.setSize (2, length, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, audio, channel, start, length);

        processor.processBlock (block, midi);

        // The processed block is written back over the input, so the input buffer ends up holding
        // the output that is written to OUTPUT.
        for (int channel = 0; channel < 2; ++channel)
            audio.copyFrom (channel, start, block, channel, 0, length);
    }

    // Resources are released before the state is saved, so the saved state comes after the last
    // block and the release.
    processor.releaseResources();

    if (! renderexchange::writeStereo (outputFile, audio))
        return fail ("cannot write " + outputFile.getFullPathName());

    if (stateFile)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        if (! stateFile->replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + stateFile->getFullPathName());
    }

    return 0;
}
