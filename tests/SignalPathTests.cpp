/*
 * Drives OrvaluneAudioProcessor block by block through TestSignals::run with generated stereo
 * inputs, then checks its output, its published correlation and internal values read through
 * ProcessorInspector; the last group checks the SignalStages helpers one value at a time.
 * SettledProcessor sets the controls, runs one silent block so the block reads the targets, and
 * prepares again so smoothing starts at them; most path tests build on it. measure turns the
 * output into mid and side RMS, the yardstick for the width and bloom tests. Every processor is
 * prepared before its first block, and each test makes its own instances, so no state passes
 * between tests.
 */
#include "ProcessorInspector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <limits>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
    using I = ProcessorInspector;
    using TestSignals::run;
    using TestSignals::setParameter;

    // The generators and SettledProcessor all use this rate, and the time constants checked below
    // (80 ms, 900 ms, 45 ms) are turned into sample counts with it.
    constexpr double fs = 48000.0;

    /** A prepared processor at 48 kHz with the given controls, its smoothing settled. */
    struct SettledProcessor
    {
        // widthPercent is the raw "orvalune" value in 0 to 100, and rainbowOn becomes 1 or 0 for
        // "rainbow". Without the silent block between the two prepareToPlay calls, the smoothed
        // values would start away from their targets and still be gliding during a measurement, as
        // FirstBlockAfterConstructionGlidesTheWidthIn shows.
        SettledProcessor (float widthPercent, bool rainbowOn)
        {
            setParameter (processor, "orvalune", widthPercent);
            setParameter (processor, "rainbow", rainbowOn ? 1.0f : 0.0f);
            processor.prepareToPlay (fs, 512);
            run (processor, position, 512, TestSignals::silence());    // reads the targets
            processor.prepareToPlay (fs, 512);                        // starts the smoothing at them
        }

        // Each SettledProcessor owns its processor, so two of them in one test never share any
        // state.
        OrvaluneAudioProcessor processor;
        // The running sample index that run advances; generators receive it as n and output
        // callbacks receive a block's first index, so inputs and outputs can be lined up.
        long position = 0;
    };

    struct StereoLevels
    {
        double mid = 0, side = 0;   // RMS
    };

    // Runs settle samples that are not counted, so filters and smoothing reach a steady state, and
    // then measureLength more samples whose squares are summed. The RMS divides by measureLength,
    // so it relies on run delivering exactly that many samples across its blocks.
    StereoLevels measure (OrvaluneAudioProcessor& p, long& position, long settle, long measureLength,
                          const TestSignals::Generator& input)
    {
        run (p, position, settle, input);
        double midSum = 0, sideSum = 0;

        run (p, position, measureLength, input, 512, [&] (const juce::AudioBuffer<float>& b, long)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double l = b.getSample (0, i), r = b.getSample (1, i);
                // 0.25·(l+r)² is ((l+r)/2)², the squared mid; for l = 0.3 and r = 0.1 this adds
                // 0.04 to midSum and 0.01 to sideSum.
                midSum += 0.25 * (l + r) * (l + r);
                sideSum += 0.25 * (l - r) * (l - r);
            }
        });

        const auto n = static_cast<double> (measureLength);
        return { std::sqrt (midSum / n), std::sqrt (sideSum / n) };
    }

    // Left and right are identical, so the input has no side at all. The three sines at 1, 2.5 and
    // 5 kHz, each with a fixed phase offset, are averaged, so the peak never exceeds gain.
    TestSignals::Generator upperMidTones (float gain)
    {
        return [gain] (long n)
        {
            const double t = static_cast<double> (n) / fs;
            const auto v = static_cast<float> (gain * (std::sin (2 * TestSignals::pi * 1000 * t)
                                                       + std::sin (2 * TestSignals::pi * 2500 * t + 1)
                                                       + std::sin (2 * TestSignals::pi * 5000 * t + 2)) / 3.0);
            return std::pair { v, v };
        };
    }

    // The odd-rate test fails on any subnormal output sample, not only on NaN or infinity.
    bool isSubnormal (float x) { return std::fpclassify (x) == FP_SUBNORMAL; }

    /** The floating-point control word, which must come back unchanged from every block. */
    unsigned fpMode()
    {
       #if defined (__SSE__)
        // On SSE this is MXCSR, which holds the flush-to-zero and denormals-are-zero flags, so a
        // block that leaves them changed shows up here.
        return _mm_getcsr();
       #else
        // Without SSE both reads are 0, so the control-word comparison in the odd-rate test always
        // passes.
        return 0;
       #endif
    }
}

//==============================================================================
TEST (SignalPath, AtWidthZeroTheOutputIsTheInput)
{
    // Width 0 with the bloom off: the output must match the input sample for sample.
    SettledProcessor s (0.0f, false);
    std::uint32_t seed = 3;
    std::vector<std::pair<float, float>> input;
    // Records every sample it hands out under its absolute index, so the output callback can
    // compare against the exact input; the while loop fills forward in case an index skips ahead.
    // Each call to noise advances seed, so left and right are successive draws.
    const auto noise = [&] (long n)
    {
        while (static_cast<long> (input.size()) <= n)
            input.emplace_back (0.5f * TestSignals::noise (seed), 0.5f * TestSignals::noise (seed));

        return input[static_cast<size_t> (n)];
    };

    // The largest absolute difference on either channel over one second.
    double worst = 0;
    run (s.processor, s.position, 48000, noise, 512, [&] (const juce::AudioBuffer<float>& b, long first)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            // first is the absolute index of the block's first sample, the same index the
            // generator was asked for.
            const auto [l, r] = input[static_cast<size_t> (first + i)];
            worst = std::max ({ worst, std::abs (double (b.getSample (0, i)) - l), std::abs (double (b.getSample (1, i)) - r) });
        }
    });

    EXPECT_LT (worst, 1e-6) << "no colour, limiting or saturation may act at width 0";
}

TEST (SignalPath, MonoStaysMonoWithTheBloomOff)
{
    // Mono input with the bloom off at three widths; blocks of 333 put block edges at irregular
    // sample positions.
    for (float width : { 0.0f, 50.0f, 100.0f })
    {
        SettledProcessor s (width, false);
        bool identical = true;
        run (s.processor, s.position, 24000, upperMidTones (0.3f), 333, [&] (const juce::AudioBuffer<float>& b, long)
        {
            for (int i = 0; i < b.getNumSamples(); ++i)
                identical = identical && b.getSample (0, i) == b.getSample (1, i);
        });
        EXPECT_TRUE (identical) << width;
    }
}

TEST (SignalPath, BloomGivesMonoInputSideAtAboutThirtyPercentOfTheUpperMid)
{
    // Three seconds of settling come before the one second that is measured.
    SettledProcessor s (100.0f, true);
    const auto levels = measure (s.processor, s.position, 3 * 48000, 48000, upperMidTones (0.1f));

    // The tones all lie well above 180 Hz, so the mid above 180 Hz is practically the whole mid.
    const double guard = I::guardGain (s.processor);
    // The guard must be close to unity so that the ratio below measures the bloom. Side is
    // compared with mid scaled by the guard: with mid 0.05 and guard 1, a ratio of 0.30 means side
    // about 0.015.
    EXPECT_GT (guard, 0.95);
    EXPECT_NEAR (levels.side / (levels.mid * guard), 0.30, 0.05);

    SettledProcessor off (100.0f, false);
    // With the bloom off, mono input must give side that is exactly zero, not merely small.
    EXPECT_EQ (measure (off.processor, off.position, 48000, 4800, upperMidTones (0.1f)).side, 0.0);
}

TEST (SignalPath, BloomAtWidthZeroStillAddsItsFloor)
{
    SettledProcessor s (0.0f, true);
    const auto levels = measure (s.processor, s.position, 3 * 48000, 48000, upperMidTones (0.1f));
    // Even at width 0 the bloom leaves side near 0.12 of mid, within 0.03.
    EXPECT_NEAR (levels.side / levels.mid, 0.12, 0.03);
}

TEST (SignalPath, BloomStaysOutOfMaterialThatIsAlreadyWide)
{
    // Hard-left noise has as much side as mid at every sample, so the bloom's gate is exactly closed and
    // switching it on changes not one output sample. Mono noise, by contrast, does get the bloom.
    const auto outputWith = [] (bool rainbowOn, bool hardLeft)
    {
        SettledProcessor s (100.0f, rainbowOn);
        std::uint32_t seed = 21;
        std::vector<float> out;
        run (s.processor, s.position, 24000, [&] (long)
        {
            const float n = 0.3f * TestSignals::noise (seed);
            return std::pair { n, hardLeft ? 0.0f : n };
        }, 512, [&] (const juce::AudioBuffer<float>& b, long)
        {
            // Appends the left samples of each block, then the right, so the vectors compare every
            // output sample of both channels.
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples());
        });
        return out;
    };

    // Exact vector equality: one changed bit anywhere fails the first check.
    EXPECT_EQ (outputWith (true, true), outputWith (false, true));
    EXPECT_NE (outputWith (true, false), outputWith (false, false));
}

TEST (SignalPath, BloomNetworkRunsTheSameWhetherHeardOrNot)
{
    // Same width and same seeds, so both processors get identical input; only the rainbow switch
    // differs.
    SettledProcessor on (70.0f, true), off (70.0f, false);
    std::uint32_t seedOn = 11, seedOff = 11;

    // noise is drawn twice per sample, so left and right come from successive values of the same
    // sequence in each processor.
    run (on.processor, on.position, 20000, [&] (long) { return std::pair { TestSignals::noise (seedOn) * 0.4f, TestSignals::noise (seedOn) * 0.2f }; });
    run (off.processor, off.position, 20000, [&] (long) { return std::pair { TestSignals::noise (seedOff) * 0.4f, TestSignals::noise (seedOff) * 0.2f }; });

    // Equal network state means the bloom is computed with the switch off as well, so switching it
    // on later starts from the same state either way.
    EXPECT_EQ (I::bloomNetworkState (on.processor), I::bloomNetworkState (off.processor));
}

TEST (SignalPath, WideningLiftsTheUpperSideAndMakesTheBassMono)
{
    // A 700 Hz mid of amplitude 0.2 plus a side tone of amplitude 0.05 at the given frequency: L =
    // mid + side, R = mid − side.
    const auto sideTone = [] (double frequency)
    {
        return [frequency] (long n)
        {
            const double t = static_cast<double> (n) / fs;
            const auto mid = static_cast<float> (0.2 * std::sin (2 * TestSignals::pi * 700 * t));
            const auto side = static_cast<float> (0.05 * std::sin (2 * TestSignals::pi * frequency * t));
            return std::pair { mid + side, mid - side };
        };
    };

    // At 5 kHz full width must raise the side RMS by a factor between 1.8 and 3; at 40 Hz it must
    // cut it below a tenth of its level at width 0.
    for (const auto& [frequency, minGain, maxGain] : { std::tuple { 5000.0, 1.8, 3.0 }, std::tuple { 40.0, 0.0, 0.1 } })
    {
        SettledProcessor narrow (0.0f, false), wide (100.0f, false);
        const auto before = measure (narrow.processor, narrow.position, 48000, 48000, sideTone (frequency));
        const auto after = measure (wide.processor, wide.position, 48000, 48000, sideTone (frequency));
        // The ratio of side RMS at width 100 to side RMS at width 0, so the input level cancels
        // out.
        const double gain = after.side / before.side;
        EXPECT_GT (gain, minGain) << frequency << " Hz";
        EXPECT_LT (gain, maxGain) << frequency << " Hz";
    }
}

TEST (SignalPath, AntiPhaseDrivesTheCorrelationDownAndTheGuardWithIt)
{
    OrvaluneAudioProcessor p;
    p.prepareToPlay (fs, 512);
    long position = 0;

    // The meter reads -1 from the first anti-phase sample, so the guard falls towards 0.4 in 80 ms.
    run (p, position, static_cast<long> (0.08 * fs), TestSignals::sine (400.0, fs, 0.5f, -0.5f), 480);
    EXPECT_LT (p.uiCorrelation.load(), -0.99f);
    EXPECT_NEAR (I::guardGain (p), 0.4 + 0.6 / std::exp (1.0), 0.004);

    // One more second is about thirteen time constants, so the guard has reached its floor of 0.4.
    run (p, position, 48000, TestSignals::sine (400.0, fs, 0.5f, -0.5f));
    EXPECT_NEAR (I::guardGain (p), 0.4f, 1e-3f);

    // Recovery takes 900 ms once the output is correlated again.
    OrvaluneAudioProcessor q;
    q.prepareToPlay (fs, 512);
    long qPosition = 0;
    // A correlated second first, so the meter reads near +1; the guard is then forced to its floor
    // through the writable reference.
    run (q, qPosition, 48000, TestSignals::sine (400.0, fs, 0.5f, 0.5f));
    ASSERT_GT (q.uiCorrelation.load(), 0.99f);
    I::guardGain (q) = 0.4f;
    // 0.9·fs is 43200 samples, one recovery time constant: from 0.4 towards 1 this gives 1 − 0.6/e
    // ≈ 0.779.
    run (q, qPosition, static_cast<long> (0.9 * fs), TestSignals::sine (400.0, fs, 0.5f, 0.5f), 480);
    EXPECT_NEAR (I::guardGain (q), 1.0 - 0.6 / std::exp (1.0), 0.004);
}

TEST (SignalPath, SilenceAfterPreparationPublishesZeroCorrelation)
{
    OrvaluneAudioProcessor p;
    p.prepareToPlay (fs, 512);
    long position = 0;
    // A single silent sample after prepareToPlay already publishes exactly 0, and a thousand more
    // keep it there.
    run (p, position, 1, TestSignals::silence());
    EXPECT_EQ (p.uiCorrelation.load(), 0.0f);
    run (p, position, 1000, TestSignals::silence());
    EXPECT_EQ (p.uiCorrelation.load(), 0.0f);
}

TEST (SignalPath, IdenticalOutputsConvergeToUnitCorrelation)
{
    SettledProcessor s (40.0f, false);
    run (s.processor, s.position, 48000, upperMidTones (0.3f));
    // Identical channels must give exactly 1.0, not merely a value close to it.
    EXPECT_EQ (s.processor.uiCorrelation.load(), 1.0f);
}

TEST (SignalPath, NonFiniteInputPoisonsTheMeterUntilPreparedAgain)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SettledProcessor s (100.0f, true);
        run (s.processor, s.position, 1000, upperMidTones (0.3f));
        // One sample of NaN or infinity on the left channel, between stretches of clean input.
        run (s.processor, s.position, 1, [bad] (long) { return std::pair { bad, 0.1f }; });
        run (s.processor, s.position, 4800, upperMidTones (0.3f));
        // 4800 clean samples later the published correlation is still NaN.
        EXPECT_TRUE (std::isnan (s.processor.uiCorrelation.load())) << bad;

        s.processor.prepareToPlay (fs, 512);
        // prepareToPlay publishes exactly 1.0 before any block runs.
        EXPECT_EQ (s.processor.uiCorrelation.load(), 1.0f);

        bool finite = true;
        // After the reset both output channels must be finite for every sample.
        run (s.processor, s.position, 4800, upperMidTones (0.3f), 512, [&] (const juce::AudioBuffer<float>& b, long)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    finite = finite && std::isfinite (b.getSample (ch, i));
        });
        EXPECT_TRUE (finite) << bad;
        EXPECT_TRUE (std::isfinite (s.processor.uiCorrelation.load())) << bad;
    }
}

TEST (SignalPath, FirstBlockAfterConstructionGlidesTheWidthIn)
{
    OrvaluneAudioProcessor p;
    // Width set to 100 before the first prepareToPlay, with no settling block, so the smoothed
    // width starts well below the target.
    setParameter (p, "orvalune", 100.0f);
    p.prepareToPlay (fs, 512);
    long position = 0;

    run (p, position, 1, TestSignals::silence());
    // After one sample the smoothed width has barely moved from 0.
    EXPECT_LT (I::widthSmoothed (p), 1e-3f);

    // 0.045·fs is 2160 samples, so this runs the other 2159 in blocks of 97; after one 45 ms time
    // constant the width stands at 1 − 1/e ≈ 0.632 of the way to 1.
    run (p, position, static_cast<long> (0.045 * fs) - 1, TestSignals::silence(), 97);
    EXPECT_NEAR (I::widthSmoothed (p), 1.0 - 1.0 / std::exp (1.0), 1e-3);
}

TEST (SignalPath, ShortBufferAndEmptyBlock)
{
    SettledProcessor s (30.0f, true);
    run (s.processor, s.position, 1000, upperMidTones (0.3f));
    // Snapshots taken before the two blocks below, which must leave both values unchanged.
    const auto state = I::runningState (s.processor);
    const float smoothed = I::widthSmoothed (s.processor);
    juce::MidiBuffer midi;

    // One channel passes untouched and nothing moves, not even the targets.
    setParameter (s.processor, "orvalune", 90.0f);
    // A one-channel buffer holding a ramp of 64 distinct values, so any change to any sample
    // shows.
    juce::AudioBuffer<float> mono (1, 64);
    for (int i = 0; i < 64; ++i)
        mono.setSample (0, i, 0.01f * static_cast<float> (i));
    auto monoCopy = mono;
    s.processor.processBlock (mono, midi);
    // Compared as bytes, so even a changed sign of zero fails.
    EXPECT_EQ (0, std::memcmp (mono.getReadPointer (0), monoCopy.getReadPointer (0), 64 * sizeof (float)));
    // The target stays 0.3 from width 30 although the parameter now reads 90, so a one-channel
    // block returns before it reads any parameter.
    EXPECT_FLOAT_EQ (I::widthTarget (s.processor), 0.3f);
    EXPECT_EQ (I::runningState (s.processor), state);

    // A block of no samples stores the targets and nothing else.
    setParameter (s.processor, "orvalune", 50.0f);
    juce::AudioBuffer<float> empty (2, 0);
    s.processor.processBlock (empty, midi);
    // The zero-length block does read the new target of 0.5.
    EXPECT_EQ (I::widthTarget (s.processor), 0.5f);
    EXPECT_EQ (I::widthSmoothed (s.processor), smoothed);
    EXPECT_EQ (I::runningState (s.processor), state);
}

TEST (SignalPath, ParameterValuesBecomeTargets)
{
    // Writes raw values and checks the targets the first block reads: width divided by 100 and
    // clamped to 0..1 (250 gives 1, −3 gives 0), rainbow 1 from 0.5 up and 0 below, NaN reading as
    // 0.
    struct Case { float width, rainbow, widthTarget, rainbowTarget; };
    const std::vector<Case> cases {
        { 100.0f, 0.5f, 1.0f, 1.0f }, { 0.0f, 0.49f, 0.0f, 0.0f }, { 37.5f, 1.0f, 0.375f, 1.0f },
        { 250.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f }, { -3.0f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        OrvaluneAudioProcessor p;
        p.prepareToPlay (fs, 16);
        // Written straight into the raw values, as no host could, to see the block's reading of them.
        p.apvts.getRawParameterValue ("orvalune")->store (c.width);
        p.apvts.getRawParameterValue ("rainbow")->store (c.rainbow);
        long position = 0;
        run (p, position, 16, TestSignals::silence());
        EXPECT_FLOAT_EQ (I::widthTarget (p), c.widthTarget) << c.width;
        EXPECT_EQ (I::rainbowTarget (p), c.rainbowTarget) << c.rainbow;
    }
}

TEST (SignalPath, MicroDelayWritePositionsAdvanceWithTheSamples)
{
    OrvaluneAudioProcessor p;
    p.prepareToPlay (fs, 64);
    long position = 0;
    // 40 samples in blocks of 13, 13, 13 and 1 must leave both write positions at 8, so the count
    // has to carry across block edges, including a one-sample block.
    run (p, position, 40, TestSignals::silence(), 13);
    EXPECT_EQ (I::delayAWrite (p), 8u);
    EXPECT_EQ (I::delayBWrite (p), 8u);
}

TEST (SignalPath, OscillatorPhasesStayBelowOne)
{
    OrvaluneAudioProcessor p;
    p.prepareToPlay (1.0, 64);   // the slowest rate gives the largest phase steps
    long position = 0;

    // One sample per step, so every single phase update is checked against [0, 1).
    for (int i = 0; i < 200; ++i)
    {
        run (p, position, 1, TestSignals::silence());
        ASSERT_GE (I::driftPhase (p), 0.0f);
        ASSERT_LT (I::driftPhase (p), 1.0f);
        ASSERT_GE (I::swirlPhase (p), 0.0f);
        ASSERT_LT (I::swirlPhase (p), 1.0f);
    }
}

TEST (SignalPath, OddRatesAndBlockSizesStayFiniteAndRestoreTheFloatingPointMode)
{
    // Rates from 1 Hz to 5 MHz and block sizes from one sample to 4096, with both controls at
    // full.
    for (double rate : { 1.0, 8000.0, 22050.0, 44100.0, 192000.0, 768000.0, 5.0e6 })
    {
        for (int blockSize : { 1, 7, 4096 })
        {
            OrvaluneAudioProcessor p;
            setParameter (p, "orvalune", 100.0f);
            setParameter (p, "rainbow", 1.0f);
            p.prepareToPlay (rate, blockSize);
            std::uint32_t seed = 5;
            long position = 0;
            bool clean = true;
            const auto fpModeBefore = fpMode();

            run (p, position, 9000, [&seed] (long n)
            {
                const float burst = n < 3000 ? 1.0f : 0.0f;   // then silence, where tails decay
                // Right is 0.7 times a separate draw, so the input carries both mid and side.
                return std::pair { burst * TestSignals::noise (seed), burst * 0.7f * TestSignals::noise (seed) };
            }, blockSize, [&] (const juce::AudioBuffer<float>& b, long)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < b.getNumSamples(); ++i)
                        clean = clean && std::isfinite (b.getSample (ch, i)) && ! isSubnormal (b.getSample (ch, i));
            });

            EXPECT_TRUE (clean) << rate << " Hz, block " << blockSize;
            // The control word read before the first block must be the same after the last one.
            EXPECT_EQ (fpMode(), fpModeBefore);
        }
    }
}

TEST (SignalPath, NonFiniteSampleRatesNeverHang)
{
    for (double rate : { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        OrvaluneAudioProcessor p;
        setParameter (p, "orvalune", 100.0f);
        p.prepareToPlay (rate, 64);
        long position = 0;
        // The sine is made at 48 kHz whatever rate was prepared; the test passes once run returns,
        // whatever the output.
        run (p, position, 256, TestSignals::sine (1000.0, 48000.0, 0.5f, 0.2f), 64);
        SUCCEED();
    }
}

//==============================================================================
TEST (SignalStages, GuardTargets)
{
    // Pairs of correlation and guard target. They place the target at 1 from 0.05 up, then falling
    // linearly to 0.75 at −0.25 (0 gives 0.75 + 0.25·0.25/0.3 ≈ 0.958), then linearly to 0.4 at −1
    // (−0.625 gives 0.575); a NaN correlation targets full gain.
    const std::vector<std::pair<float, float>> cases {
        { 1.0f, 1.0f }, { 0.05f, 1.0f }, { 0.0f, 0.75f + 0.25f * (0.25f / 0.3f) }, { -0.25f, 0.75f },
        { -0.625f, 0.575f }, { -1.0f, 0.4f }, { std::numeric_limits<float>::quiet_NaN(), 1.0f },
    };

    for (const auto& [c, target] : cases)
        EXPECT_NEAR (SignalStages::guardTargetFor (c), target, 1e-6f) << c;

}

TEST (SignalStages, WidthCurveAndLevel)
{
    // widthCurveFor maps 0 and 1 exactly onto themselves and must rise strictly at every step of
    // 0.01 between them.
    EXPECT_EQ (SignalStages::widthCurveFor (0.0f), 0.0f);
    EXPECT_EQ (SignalStages::widthCurveFor (1.0f), 1.0f);

    for (float x = 0.0f; x < 1.0f; x += 0.01f)
        ASSERT_LT (SignalStages::widthCurveFor (x), SignalStages::widthCurveFor (x + 0.01f)) << x;

    // levelAmountFor is 0 for silence and 1 at 0.5, and it reaches 0.5 at a level of −20.5 dB.
    EXPECT_EQ (SignalStages::levelAmountFor (0.0f), 0.0f);
    EXPECT_EQ (SignalStages::levelAmountFor (0.5f), 1.0f);
    EXPECT_NEAR (SignalStages::levelAmountFor (std::pow (10.0f, -20.5f / 20.0f)), 0.5f, 1e-5f);
    // smoothStep keeps 0.5 and clamps 2 to 1.
    EXPECT_EQ (smoothStep (0.5f), 0.5f);
    EXPECT_EQ (smoothStep (2.0f), 1.0f);
}

TEST (SignalStages, MicroDelayReadsBetweenTheRightSlots)
{
    // Slot i holds i², so every slot is distinct and an interpolation between the wrong pair gives
    // a wrong value.
    std::array<float, 32> ring {};
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<float> (i * i);

    struct Case { std::uint64_t write; float delay, expected; };
    // Each case reads delay samples behind write with linear interpolation: 5 − 1.25 = 3.75 weighs
    // slot 3 by 0.25 and slot 4 by 0.75, and from 0 the read wraps to 30.75 or, for 0.5, to
    // between slot 31 and slot 0.
    const std::vector<Case> cases {
        { 5, 1.25f, 0.25f * ring[3] + 0.75f * ring[4] },
        { 0, 1.25f, 0.25f * ring[30] + 0.75f * ring[31] },
        { 0, 0.5f, 0.5f * ring[31] + 0.5f * ring[0] },
        { 7, 0.0f, ring[7] },
        { 3, 35.0f, ring[0] },   // wraps by one whole ring past the write position
        { 3, 1.0e9f, ring[0] },   // absurd delays still wrap, in one step
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (SignalStages::readMicroDelay (ring.data(), c.write, c.delay), c.expected) << c.write << " " << c.delay;

    // Any non-finite delay reads the write slot itself, as a delay of 0 does.
    for (float nonFinite : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (SignalStages::readMicroDelay (ring.data(), 9, nonFinite), ring[9]) << nonFinite;
}

TEST (SignalStages, LimiterIsGentleAndScaledByTheWidth)
{
    // The threshold is −11 dB, and deepest is the gain at the most reduction allowed, −0.85 dB.
    const float threshold = std::pow (10.0f, -11.0f / 20.0f);
    const float deepest = std::pow (10.0f, -0.85f / 20.0f);

    // Below the threshold, at silence, or at width 0, the gain is exactly 1.
    EXPECT_EQ (SignalStages::limiterGainFor (threshold * 0.999f, 1.0f), 1.0f);
    EXPECT_EQ (SignalStages::limiterGainFor (0.0f, 1.0f), 1.0f);
    EXPECT_EQ (SignalStages::limiterGainFor (100.0f, 0.0f), 1.0f);
    // At 1.0, 11 dB over the threshold, the reduction is 0.065 dB per dB of overshoot, so about
    // 0.715 dB.
    EXPECT_NEAR (SignalStages::limiterGainFor (1.0f, 1.0f), std::pow (10.0f, -0.065f * 11.0f / 20.0f), 1e-6f);
    // Far over the threshold the reduction stops at deepest, even at the largest float.
    EXPECT_NEAR (SignalStages::limiterGainFor (1.0e6f, 1.0f), deepest, 1e-6f);
    EXPECT_GE (SignalStages::limiterGainFor (std::numeric_limits<float>::max(), 1.0f), deepest * 0.999999f);
}

TEST (SignalStages, SoftSaturationKeepsFullScale)
{
    // Dividing by tanh(1.035) makes ±1 come out as exactly ±1; a mix of 0 returns the input
    // unchanged.
    const float norm = std::tanh (1.035f);
    const float mix = 0.055f;

    EXPECT_EQ (SignalStages::softSaturate (1.0f, norm, mix), 1.0f);
    EXPECT_EQ (SignalStages::softSaturate (-1.0f, norm, mix), -1.0f);
    EXPECT_EQ (SignalStages::softSaturate (0.0f, norm, mix), 0.0f);
    // Below full scale the curve lifts the level, 0.5 coming out larger, and above full scale it
    // compresses, 2 coming out smaller.
    EXPECT_GT (SignalStages::softSaturate (0.5f, norm, mix), 0.5f);
    EXPECT_LT (SignalStages::softSaturate (2.0f, norm, mix), 2.0f);
    EXPECT_EQ (SignalStages::softSaturate (0.7f, norm, 0.0f), 0.7f);
}

TEST (SignalStages, TanhAndLog10AreAccurateToTheLastBit)
{
    // For two floats of the same sign, the difference of their bit patterns read as integers is
    // their distance in ulps.
    const auto ulpDistance = [] (float a, float b)
    {
        std::int32_t ia, ib;
        std::memcpy (&ia, &a, sizeof a);
        std::memcpy (&ib, &b, sizeof b);
        return std::abs (static_cast<long> (ia) - static_cast<long> (ib));
    };

    long worstTanh = 0, worstLog = 0;

    // Each step moves at least one float plus about 1e-4 of |x|, so sampling is dense near 0 and
    // sparser towards ±12; the reference is computed in double and rounded to float.
    for (float x = -12.0f; x < 12.0f; x = std::nextafter (x, 13.0f) + std::abs (x) * 1e-4f + 1e-7f)
    {
        worstTanh = std::max (worstTanh, ulpDistance (singleTanh (x), static_cast<float> (std::tanh (static_cast<double> (x)))));

        if (x > 0.0f)
            worstLog = std::max (worstLog, ulpDistance (singleLog10 (x), static_cast<float> (std::log10 (static_cast<double> (x)))));
    }

    EXPECT_LE (worstTanh, 1);
    EXPECT_LE (worstLog, 1);

    // Tiny arguments must come back unchanged, as tanh x rounds to x at float precision there.
    for (float tiny : { 1e-30f, -1e-30f, 1e-6f, -3e-4f })
        EXPECT_EQ (singleTanh (tiny), tiny);

    // The sign of a negative zero is kept.
    EXPECT_TRUE (std::signbit (singleTanh (-0.0f)));
    EXPECT_EQ (singleTanh (1e30f), 1.0f);
    EXPECT_EQ (singleTanh (-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE (std::isnan (singleTanh (std::numeric_limits<float>::quiet_NaN())));
    // log10 of 0 is negative infinity, and NaN stays NaN.
    EXPECT_EQ (singleLog10 (0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isnan (singleLog10 (std::numeric_limits<float>::quiet_NaN())));
}
