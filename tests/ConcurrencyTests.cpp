#include "TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

// The audio thread renders while the host saves and restores state, automates both parameters and the
// editor polls the meter. Run under ThreadSanitizer this shows that only atomics are shared.
TEST (Concurrency, RenderingWhileStateAndParametersChange)
{
    OrvaluneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        long position = 0;

        while (! stop.load())
        {
            TestSignals::fill (buffer, position, TestSignals::sine (440.0, 48000.0, 0.5f, -0.2f));
            processor.processBlock (buffer, midi);
            position += 256;
            ++blocks;
        }
    });

    juce::MemoryBlock saved;
    float lastSeen = 0.0f;

    for (int i = 0; i < 300 || blocks.load() < 50; ++i)
    {
        TestSignals::setParameter (processor, "orvalune", static_cast<float> (i % 100));
        TestSignals::setParameter (processor, "rainbow", static_cast<float> (i % 2));
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        lastSeen = processor.uiCorrelation.load (std::memory_order_relaxed);
    }

    stop = true;
    audio.join();

    EXPECT_GE (blocks.load(), 50);
    EXPECT_GE (lastSeen, -1.0f);
    EXPECT_LE (lastSeen, 1.0f);
}
