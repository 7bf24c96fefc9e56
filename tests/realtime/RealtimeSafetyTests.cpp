/*
 * Checks that OrvaluneAudioProcessor::processBlock makes no heap allocations or frees on the
 * calling thread for every block size from 1 to 4096 while its parameters change between blocks,
 * using AllocationScope from the test binary's replaced allocators. A second test checks that the
 * counter sees operator new and malloc, and not std::free.
 */
#include "AllocationCounter.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    void fillWithTestSignal (juce::AudioBuffer<float>& buffer, int offset)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = static_cast<float> (offset + i);
            buffer.setSample (0, i, 0.6f * std::sin (0.031f * t) + 0.2f * std::sin (0.57f * t));
            buffer.setSample (1, i, 0.5f * std::sin (0.029f * t + 1.0f) - 0.25f * std::sin (0.91f * t));
        }
    }
}

// The audio thread must never touch the heap: every block size from 1 to 4096, with the width and the
// bloom moving, the smoothing in flight and the guard working.
TEST (RealtimeSafety, ProcessBlockNeverAllocatesAtAnyBlockSize)
{
    OrvaluneAudioProcessor processor;
    // Prepared once for the largest block, so every later block fits the sizes given here.
    processor.prepareToPlay (48000.0, 4096);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    auto& width = *processor.apvts.getParameter ("orvalune");
    auto& rainbow = *processor.apvts.getParameter ("rainbow");

    int offset = 0;

    for (int blockSize = 1; blockSize <= 4096; ++blockSize)
    {
        // The width steps through 0 to 1 in hundredths as the block size grows, e.g. size 100
        // gives 1.0 and size 101 gives 0.0; the bloom switches on and off every 7 sizes.
        width.setValueNotifyingHost (static_cast<float> (blockSize % 101) / 100.0f);
        rainbow.setValueNotifyingHost ((blockSize / 7) % 2 == 0 ? 1.0f : 0.0f);
        // The resize and the fill happen before the scope exists, so only processBlock itself is
        // measured.
        buffer.setSize (2, blockSize, false, false, true);
        fillWithTestSignal (buffer, offset);
        offset += blockSize;

        AllocationScope scope;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (scope.allocations(), 0) << "block size " << blockSize;
        ASSERT_EQ (scope.deallocations(), 0) << "block size " << blockSize;
    }
}

TEST (RealtimeSafety, TheCounterSeesAnAllocation)
{
    AllocationScope scope;
    auto* p = new int (3);
    delete p;
    void* raw = std::malloc (16);
    std::free (raw);
    // One for operator new and one for malloc; only the delete counts as a free.
    EXPECT_EQ (scope.allocations(), 2);
    EXPECT_EQ (scope.deallocations(), 1);   // std::free is not counted, only operator delete
}
