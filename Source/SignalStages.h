#pragma once

#include "SignalPrimitives.h"

#include <cstdint>

/** The stateless formulas of the widening path, one small function each, shared by the processor's
    per-sample stages. Every constant is the nearest single-precision value of the decimal written.
*/
namespace SignalStages
{
    constexpr float twoPi = 6.2831855f;
    constexpr int microDelaySize = 32;
    constexpr std::uint64_t microDelayMask = microDelaySize - 1;

    /** Width knob position 0..1 to the widening curve; 0 at 0 and 1 at 1, rising throughout. */
    inline float widthCurveFor (float widthPos) noexcept
    {
        return 0.55f * (widthPos * widthPos * widthPos) + 0.33f * (widthPos * widthPos) + 0.12f * widthPos;
    }

    /** Programme level 0..1: 0 at or below -34 dB, 1 at or above -7 dB. */
    inline float levelAmountFor (float envelope) noexcept
    {
        return clamp01 ((20.0f * singleLog10 (envelope + 1e-7f) + 34.0f) / 27.0f);
    }

    /** Where the correlation guard pulls the widening: 1 from a correlation of 0.05 up, 0.75 at -0.25,
        0.4 at -1; a NaN correlation fails both tests and leaves it at 1.
    */
    inline float guardTargetFor (float correlation) noexcept
    {
        float target = 1.0f;

        if (correlation < 0.05f)
            target = 0.75f + 0.25f * clamp01 ((correlation + 0.25f) / 0.3f);

        if (correlation < -0.25f)
            target = 0.4f + 0.35f * clamp01 ((correlation + 1.0f) / 0.75f);

        return target;
    }

    /** Reads a micro-delay ring `delaySamples` behind `writeIndex`, interpolating linearly between the two
        neighbouring slots. The position is wrapped into the ring by whole multiples of its size; a
        position that cannot be wrapped (only a non-finite delay gives one) reads the slot just written.
    */
    inline float readMicroDelay (const float* ring, std::uint64_t writeIndex, float delaySamples) noexcept
    {
        const auto writePosition = static_cast<float> (writeIndex);
        float position = writePosition - delaySamples;

        if (position < 0.0f)
        {
            position = std::fmod (position, static_cast<float> (microDelaySize));

            if (position < 0.0f)
                position += static_cast<float> (microDelaySize);
        }

        if (! (position >= 0.0f && position <= static_cast<float> (microDelaySize)))
            position = writePosition;

        const auto i = static_cast<std::uint64_t> (position) & microDelayMask;
        const auto j = (i + 1) & microDelayMask;
        const float frac = position - std::floor (position);
        return ring[i] + (ring[j] - ring[i]) * frac;
    }

    /** Gain of the gentle limiter for a peak envelope: 0.065 dB of reduction per dB above -11 dBFS, at most
        0.85 dB, scaled by the width curve so that it does nothing at width 0.
    */
    inline float limiterGainFor (float peakEnvelope, float widthCurve) noexcept
    {
        float overDb = 20.0f * singleLog10 (peakEnvelope + 1e-7f) + 11.0f;

        if (overDb < 0.0f)
            overDb = 0.0f;

        float reductionDb = 0.065f * overDb;

        if (reductionDb > 0.85f)
            reductionDb = 0.85f;

        return tenToThePower ((-reductionDb * widthCurve) / 20.0f);
    }

    /** Blends towards tanh(1.035 x) / tanh(1.035), which keeps -1, 0 and 1 where they are. */
    inline float softSaturate (float x, float outSatNorm, float mix) noexcept
    {
        return x + (singleTanh (1.035f * x) / outSatNorm - x) * mix;
    }
}
