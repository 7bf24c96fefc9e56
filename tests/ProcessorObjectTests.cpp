/*
 * Tests the processor as a JUCE AudioProcessor object. It covers the bus layouts it accepts, the
 * buses it declares and fixed properties such as name, MIDI and latency. It also covers the single
 * program, the starting parameter and meter values, and whether calling reset between blocks
 * leaves the output unchanged. The table of LayoutCase rows is turned into BusesLayout values by
 * makeLayout and checked both directly and through JUCE's checkBusesLayoutSupported.
 */
#include "ProcessorInspector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
    using Set = juce::AudioChannelSet;

    // One row of the layout table; supported holds the expected answer.
    struct LayoutCase
    {
        const char* name;
        juce::Array<Set> inputs, outputs;
        bool supported;
    };

    // Copies the case's bus arrays into a layout, leaving everything else at its defaults.
    juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        return layout;
    }
}

TEST (ProcessorObject, AcceptsOnlyStereoInWithStereoOut)
{
    // Only the first bus on each side must be stereo. discreteChannels(2) is refused even though
    // it has two channels, and extra buses do not change the answer.
    const std::vector<LayoutCase> cases {
        { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono to stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        { "5.1 in", { Set::create5point1() }, { Set::stereo() }, false },
        { "5.1 out", { Set::stereo() }, { Set::create5point1() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "disabled output", { Set::stereo() }, { Set::disabled() }, false },
        { "discrete pair in", { Set::discreteChannels (2) }, { Set::stereo() }, false },
        { "discrete pair out", { Set::stereo() }, { Set::discreteChannels (2) }, false },
        { "extra buses are not examined", { Set::stereo(), Set::mono() }, { Set::stereo(), Set::quadraphonic() }, true },
    };

    OrvaluneAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (c)), c.supported) << c.name;

    // Through JUCE's own check, as a host's request arrives.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (makeLayout (cases[0])));
    // The mono-in request is refused by this path too.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (makeLayout (cases[1])));
}

TEST (ProcessorObject, DeclaresOneStereoBusEachWay)
{
    OrvaluneAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    // The single bus on each side can be neither added to nor removed.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (ProcessorObject, ReportsItsFixedProperties)
{
    OrvaluneAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Zun ora");
    // Requiring exactly seven characters catches any trailing character in the name.
    EXPECT_EQ (processor.getName().length(), 7);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // The tail length stays zero at every prepared rate, including 1 Hz.
    for (double rate : { 1.0, 44100.0, 192000.0 })
    {
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    }
}

TEST (ProcessorObject, HasOneUnnamedProgramThatCannotBeChanged)
{
    OrvaluneAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Selecting a program that does not exist leaves program 0 current. Names are empty for any
    // index, and renaming has no effect.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.getProgramName (7).isEmpty());
    processor.changeProgramName (0, "My preset");
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}

TEST (ProcessorObject, StartsWithUnitCorrelationAndDefaultParameters)
{
    OrvaluneAudioProcessor processor;

    EXPECT_EQ (processor.uiCorrelation.load(), 1.0f);
    // The ASSERTs stop the test before it reads a parameter that was not found.
    ASSERT_NE (processor.apvts.getRawParameterValue ("orvalune"), nullptr);
    ASSERT_NE (processor.apvts.getRawParameterValue ("rainbow"), nullptr);
    EXPECT_EQ (TestSignals::parameterValue (processor, "orvalune"), 0.0f);
    EXPECT_EQ (TestSignals::parameterValue (processor, "rainbow"), 0.0f);
}

TEST (ProcessorObject, HostResetBetweenBlocksChangesNothing)
{
    // Two identically set processors, one reset before every block, must give sample-exact equal
    // output.
    OrvaluneAudioProcessor withReset, withoutReset;
    // Each block adds two vectors to outputs[which]: the left channel, then the right.
    std::vector<std::vector<float>> outputs[2];

    for (auto* p : { &withReset, &withoutReset })
    {
        TestSignals::setParameter (*p, "orvalune", 80.0f);
        TestSignals::setParameter (*p, "rainbow", 1.0f);
        p->prepareToPlay (48000.0, 256);
    }

    // Input depends only on the sample position, so both processors receive identical blocks.
    const auto material = [] (long n)
    {
        const auto t = static_cast<float> (n);
        return std::pair { 0.4f * std::sin (0.05f * t), 0.3f * std::sin (0.013f * t + 0.7f) };
    };

    long positions[2] = { 0, 0 };

    for (int block = 0; block < 8; ++block)
    {
        for (int which = 0; which < 2; ++which)
        {
            auto& p = which == 0 ? withReset : withoutReset;

            // Only withReset is reset, before every block including the first.
            if (which == 0)
                p.reset();

            // Runs one 256-sample block and records each output channel through the callback.
            TestSignals::run (p, positions[which], 256, material, 256,
                              [&] (const juce::AudioBuffer<float>& b, long)
                              {
                                  outputs[which].emplace_back (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
                                  outputs[which].emplace_back (b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples());
                              });
        }
    }

    // Exact equality, so reset must leave every state used by processing untouched.
    EXPECT_EQ (outputs[0], outputs[1]);
    EXPECT_EQ (ProcessorInspector::runningState (withReset), ProcessorInspector::runningState (withoutReset));
}
