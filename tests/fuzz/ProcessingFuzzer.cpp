// libFuzzer target: the input chooses the sample rate, block sizes that change from call to call,
// parameter changes between blocks and the samples themselves (NaN, infinities, subnormals, huge values).
// Processing must never crash, hang, allocate or leave the floating-point mode changed, and after the
// next prepareToPlay clean input must give clean output again.
#include "PluginProcessor.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#if defined (__x86_64__) || defined (__i386__)
 #include <xmmintrin.h>
 // On x86 this reads MXCSR, which holds the SSE rounding mode, exception masks and flush-to-zero
 // and denormals-are-zero bits, so comparing it before and after a call shows whether processBlock
 // left any of them changed.
 static unsigned int floatingPointMode() { return _mm_getcsr(); }
#else
 // On other targets the mode always reads 0, so the floating-point check in processChecked cannot
 // fail there.
 static unsigned int floatingPointMode() { return 0; }
#endif

namespace
{
    // The flags are thread_local, so only allocations made on the thread that armed the flag are
    // counted.
    thread_local bool countingAllocations = false;
    thread_local long allocationsSeen = 0;

    // Both hooks add to one counter, so a free counts as much as a malloc, and any nonzero total
    // fails the input.
    void onMalloc (const volatile void*, std::size_t) { if (countingAllocations) ++allocationsSeen; }
    void onFree (const volatile void*) { if (countingAllocations) ++allocationsSeen; }

    // Aborting makes libFuzzer record the current input as a crash, together with this message.
    [[noreturn]] void fail (const char* what, double sampleRate, int blockSize)
    {
        std::fprintf (stderr, "processing oracle: %s (rate %.3f Hz, block %d)\n", what, sampleRate, blockSize);
        std::abort();
    }

    float sampleFrom (FuzzedDataProvider& input)
    {
        constexpr float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-40f, 1.0e30f, -1.0e30f,
                                       0.0f, 1.0f, -1.0f };
        // Codes 0 to 15 map onto the ten specials by modulus, so 16 of the 256 byte values give a
        // special sample. For example, code 12 gives 12 % 10 = 2, which is negative infinity.
        const auto code = input.ConsumeIntegral<std::uint8_t>();

        if (code < 16)
            return specials[code % std::size (specials)];

        // Other codes read a 16-bit integer scaled into -1 to just under 1. For example, -32768
        // gives -1.0 and 16384 gives 0.5.
        return input.ConsumeIntegral<std::int16_t>() / 32768.0f;
    }

    void processChecked (OrvaluneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        juce::MidiBuffer midi;
        const auto modeBefore = floatingPointMode();

        // Counting is armed only around processBlock, so building the MidiBuffer and reading the
        // mode fall outside the window.
        allocationsSeen = 0;
        countingAllocations = true;
        processor.processBlock (buffer, midi);
        countingAllocations = false;

        if (allocationsSeen != 0)
            fail ("processBlock allocated or freed memory", sampleRate, buffer.getNumSamples());

        if (floatingPointMode() != modeBefore)
            fail ("processBlock left the floating-point mode changed", sampleRate, buffer.getNumSamples());
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // It stays alive until the process ends: libFuzzer exits from wherever it stops, and JUCE must not
    // shut down under live objects.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    const auto sampleRate = input.ConsumeFloatingPointInRange (1.0, 768000.0);

    OrvaluneAudioProcessor processor;
    auto& width = *processor.apvts.getParameter (ParameterIDs::width);
    auto& rainbow = *processor.apvts.getParameter (ParameterIDs::rainbow);
    // Block sizes below are drawn from 1 to 4096, so no block exceeds the size prepared here.
    processor.prepareToPlay (sampleRate, 4096);

    juce::AudioBuffer<float> buffer (2, 4096);
    // This caps the samples processed per input, which bounds run time. The loop also stops once
    // the input bytes run out.
    int samplesLeft = 32768;

    while (samplesLeft > 0 && input.remaining_bytes() > 0)
    {
        // For example, with 1000 samples left and a draw of 4096, the block is 1000.
        const auto blockSize = juce::jmin (samplesLeft, input.ConsumeIntegralInRange (1, 4096));
        samplesLeft -= blockSize;

        // Both parameters change between blocks, as host automation would; rainbow is switched
        // fully on or off each time.
        width.setValueNotifyingHost (input.ConsumeProbability<float>());
        rainbow.setValueNotifyingHost (input.ConsumeBool() ? 1.0f : 0.0f);

        // With avoidReallocating set, the buffer keeps its 4096-sample storage rather than
        // allocating for smaller sizes.
        buffer.setSize (2, blockSize, false, false, true);

        for (int i = 0; i < blockSize; ++i)
        {
            buffer.setSample (0, i, sampleFrom (input));
            buffer.setSample (1, i, sampleFrom (input));
        }

        processChecked (processor, buffer, sampleRate);
    }

    // Whatever came before, preparing again and feeding clean material gives clean output.
    processor.prepareToPlay (sampleRate, 4096);
    // The clean input is two sines of different rate and phase, with peaks of 0.5 and 0.4.
    buffer.setSize (2, 1024, false, false, true);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        buffer.setSample (1, i, 0.4f * std::sin (0.07f * (float) i + 1.0f));
    }

    processChecked (processor, buffer, sampleRate);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                fail ("clean input after prepareToPlay gave a non-finite sample", sampleRate, buffer.getNumSamples());

    const auto correlation = processor.uiCorrelation.load();

    // The negated form also fails a NaN correlation, because every comparison with NaN is false.
    if (! (correlation >= -1.0f && correlation <= 1.0f))
        fail ("the published correlation left -1..1 after prepareToPlay", sampleRate, buffer.getNumSamples());

    // Returning 0 tells libFuzzer the input was handled; every failed check aborts before reaching
    // this.
    return 0;
}
