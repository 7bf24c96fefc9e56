/*
 * Tests what prepareToPlay computes and what it clears. expectCoefficientsFor recomputes every
 * coefficient from the sample rate in double precision and compares it with the processor's float
 * within a relative tolerance. processSomeNoise drives 6000 samples of noise so that the running
 * state moves away from its prepared values. ProcessorInspector supplies each filter's corner
 * frequency and each follower's times, and it reads the private fields.
 */
#include "ProcessorInspector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
    using I = ProcessorInspector;

    void expectCoefficientsFor (const OrvaluneAudioProcessor& p, double fs)
    {
        // The tolerance is 2e-6 of the expected value but never tighter than 1e-6, so coefficients
        // near zero still pass. Such values come from a corner above Nyquist, for example 9000 Hz
        // at 8000 Hz.
        const auto near = [] (double expected) { return std::max (1e-6, std::abs (expected) * 2e-6); };

        for (auto [filter, frequency] : I::onePoles (p))
        {
            // For example, 120 Hz at 48000 gives exp(-0.015708), which is about 0.98442.
            const double expected = std::exp (-2.0 * TestSignals::pi * frequency / fs);
            EXPECT_NEAR (filter->coef, expected, near (expected)) << frequency << " Hz at " << fs;
        }

        for (const auto& f : I::followers (p))
        {
            // The time constant in samples is floored at one sample. For example, 45 ms at 48000
            // is 2160 samples, giving exp(-1/2160).
            const auto coefficient = [fs] (double ms) { return std::exp (-1.0 / std::max (1.0, ms * 0.001 * fs)); };
            EXPECT_EQ (f.follower->sampleRate, static_cast<float> (fs));
            EXPECT_NEAR (f.follower->attack, coefficient (f.attackMs), near (coefficient (f.attackMs))) << f.attackMs;
            EXPECT_NEAR (f.follower->release, coefficient (f.releaseMs), near (coefficient (f.releaseMs))) << f.releaseMs;
        }

        // Unlike the follower coefficients, the smoothing coefficients have no one-sample floor.
        const auto smoothing = [fs] (double seconds) { return std::exp (-1.0 / (seconds * fs)); };
        EXPECT_NEAR (I::colourDcBlock (p).coef, std::exp (-2.0 * TestSignals::pi * 8.0 / fs), 2e-6);
        EXPECT_NEAR (I::corrCoef (p), smoothing (0.24), 2e-6);
        EXPECT_NEAR (I::widthSmoothCoef (p), smoothing (0.045), 2e-6);
        EXPECT_NEAR (I::rainbowSmoothCoef (p), smoothing (0.06), 2e-6);
        EXPECT_NEAR (I::guardFallCoef (p), smoothing (0.08), 2e-6);
        EXPECT_NEAR (I::guardRiseCoef (p), smoothing (0.9), 2e-6);
    }

    void processSomeNoise (OrvaluneAudioProcessor& p)
    {
        // A fixed seed makes every call feed the same noise.
        std::uint32_t seed = 7;
        long position = 0;
        TestSignals::run (p, position, 6000, [&seed] (long)
        {
            return std::pair { 0.5f * TestSignals::noise (seed), 0.3f * TestSignals::noise (seed) };
        });
    }
}

TEST (Preparation, ComputesEveryCoefficientForTheRate)
{
    OrvaluneAudioProcessor processor;

    for (double fs : { 44100.0, 48000.0, 96000.0, 8000.0 })
    {
        processor.prepareToPlay (fs, 512);
        EXPECT_EQ (I::currentSampleRate (processor), fs);
        expectCoefficientsFor (processor, fs);
    }
}

TEST (Preparation, FormsCoefficientsInSinglePrecision)
{
    OrvaluneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    // 2*pi*350 formed in single precision lands one step above the nearest float, and that is the value used.
    EXPECT_EQ (6.2831855f * 350.0f, 2199.115f);
    // Index 1 of onePoles is sideLow350, and the exact comparison shows that the whole exponent is
    // formed in float.
    EXPECT_EQ (I::onePoles (processor)[1].first->coef, std::exp (-2199.115f / 44100.0f));

    // 45 ms and 0.045 s are the same float, so the width smoothing equals the level follower's attack.
    EXPECT_EQ (I::widthSmoothCoef (processor), I::followers (processor)[0].follower->attack);
}

TEST (Preparation, RatesBelowOneAreTreatedAsOne)
{
    for (double rate : { 0.0, -44100.0, 0.5 })
    {
        OrvaluneAudioProcessor processor;
        processor.prepareToPlay (rate, 512);

        // Zero, negative and fractional rates all leave the stored rate at 1.0.
        EXPECT_EQ (I::currentSampleRate (processor), 1.0);

        // At a rate of 1, exp(-2*pi*f) underflows to exactly 0 in float even for the lowest
        // corner, 120 Hz.
        for (auto [filter, frequency] : I::onePoles (processor))
            EXPECT_EQ (filter->coef, 0.0f) << frequency;

        for (const auto& f : I::followers (processor))
        {
            // Every follower time is at most 850 ms, which is 0.85 samples at a rate of 1, so the
            // floor gives exp(-1) for each.
            EXPECT_EQ (f.follower->attack, std::exp (-1.0f));
            EXPECT_EQ (f.follower->release, std::exp (-1.0f));
        }

        // With no floor, 0.045 s at a rate of 1 gives exp(-1/0.045).
        EXPECT_EQ (I::widthSmoothCoef (processor), std::exp (-1.0f / 0.045f));
        EXPECT_EQ (I::guardRiseCoef (processor), std::exp (-1.0f / 0.9f));
    }
}

TEST (Preparation, FollowerFloorActsOnlyBelowOneSample)
{
    OrvaluneAudioProcessor processor;
    processor.prepareToPlay (600.0, 512);   // 1.5 ms is 0.9 samples here: floored; 65 ms is not
    // Index 6 is fastMidFollower, with a 1.5 ms attack and a 65 ms release.
    const auto& fast = *I::followers (processor)[6].follower;
    EXPECT_EQ (fast.attack, std::exp (-1.0f));
    EXPECT_LT (fast.release, 1.0f);
    // 65 ms at 600 Hz is 39 samples, so the release is exp(-1/39), which lies between exp(-1) and
    // 1.
    EXPECT_GT (fast.release, std::exp (-1.0f));
}

TEST (Preparation, BlockSizeHasNoEffect)
{
    OrvaluneAudioProcessor reference;
    reference.prepareToPlay (48000.0, 512);

    for (int blockSize : { 0, 1, -5 })
    {
        OrvaluneAudioProcessor processor;
        processor.prepareToPlay (48000.0, blockSize);
        // Zero and negative block sizes leave the same state and coefficients as a block size of
        // 512.
        EXPECT_EQ (I::runningState (processor), I::runningState (reference));
        expectCoefficientsFor (processor, 48000.0);
    }
}

TEST (Preparation, ClearsRunningStateButKeepsTheTargets)
{
    OrvaluneAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 512);

    OrvaluneAudioProcessor processor;
    TestSignals::setParameter (processor, "orvalune", 100.0f);
    TestSignals::setParameter (processor, "rainbow", 1.0f);
    // The targets are set before the first preparation. The smoothed values then stay at 0.
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (I::widthSmoothed (processor), 0.0f) << "the first preparation fades the width in";
    EXPECT_EQ (I::rainbowSmoothed (processor), 0.0f);

    processSomeNoise (processor);
    // Without this divergence, the later equality with the fresh processor would prove nothing.
    ASSERT_NE (I::runningState (processor), I::runningState (fresh));

    // Preparing at another rate first shows that the result depends only on the last rate.
    processor.prepareToPlay (44100.0, 512);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (I::runningState (processor), I::runningState (fresh));
    // Targets are normalised: 100 percent is 1.0.
    EXPECT_EQ (I::widthTarget (processor), 1.0f);
    EXPECT_EQ (I::rainbowTarget (processor), 1.0f);
    EXPECT_EQ (I::widthSmoothed (processor), 1.0f) << "a later preparation does not glide";
    EXPECT_EQ (I::rainbowSmoothed (processor), 1.0f);
    // Correlation, guard gain and the published uiCorrelation all return to 1.
    EXPECT_EQ (I::correlation (processor), 1.0f);
    EXPECT_EQ (I::guardGain (processor), 1.0f);
    EXPECT_EQ (processor.uiCorrelation.load(), 1.0f);
}

TEST (Preparation, ReleaseChangesNothing)
{
    OrvaluneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processSomeNoise (processor);
    const auto before = I::runningState (processor);
    // releaseResources leaves every running state as it was.
    processor.releaseResources();
    EXPECT_EQ (I::runningState (processor), before);
}
