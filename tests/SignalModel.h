#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

/** An independent model of the plug-in's signal path, used as the oracle of the signal-model tests.

    It is written out plainly, one sample at a time, from the design of the widener (mid/side split, five-band
    side widening, analog colouring, rainbow bloom, bass mono, limiter, soft saturation, correlation meter), and
    shares no code, constant or helper with the plug-in's sources. Parameters are taken once per block, as the
    processor does: call beginBlock with the raw parameter values, then processSample for each sample.

    Maths chooses the single-precision routines (FloatMaths: the C library's float functions; RoundedDoubleMaths:
    the double functions rounded to float), so the tests can measure how far a last-bit difference in those
    routines moves the output.

    A NaN or infinite input is not detected anywhere: it enters the filter, follower, delay, allpass and meter
    states and every later output sample is NaN until prepare() clears them.
*/
namespace SignalModel
{
    struct FloatMaths
    {
        static float exp (float x)     { return std::exp (x); }
        static float tanh (float x)    { return std::tanh (x); }
        static float log10 (float x)   { return std::log10 (x); }
        static float pow10 (float x)   { return std::pow (10.0f, x); }
        static float sin (float x)     { return std::sin (x); }
        static float cos (float x)     { return std::cos (x); }
    };

    struct RoundedDoubleMaths
    {
        static float exp (float x)     { return static_cast<float> (std::exp (double (x))); }
        static float tanh (float x)    { return static_cast<float> (std::tanh (double (x))); }
        static float log10 (float x)   { return static_cast<float> (std::log10 (double (x))); }
        static float pow10 (float x)   { return static_cast<float> (std::pow (10.0, double (x))); }
        static float sin (float x)     { return static_cast<float> (std::sin (double (x))); }
        static float cos (float x)     { return static_cast<float> (std::cos (double (x))); }
    };

    /** 0 below 0, 1 above 1; a NaN passes, as every comparison with it is false. */
    inline float clamp01 (float x)
    {
        if (x < 0.0f) return 0.0f;
        if (x > 1.0f) return 1.0f;
        return x;
    }

    inline float smoothStep (float x)
    {
        x = clamp01 (x);
        return x * x * (3.0f - 2.0f * x);
    }

    struct LowPass
    {
        float coef = 0, state = 0;

        float process (float x)
        {
            state = coef * state + (1.0f - coef) * x;
            return state;
        }
    };

    /** Envelope with attack while the input is strictly above it, release otherwise (NaN included). */
    struct Envelope
    {
        float attack = 0, release = 0, env = 0;

        float process (float x)
        {
            const float k = x > env ? attack : release;
            env = k * env + (1.0f - k) * x;
            return env;
        }
    };

    /** Three first-order allpass stages in series, states kept by the caller. */
    inline float allpassChain (float x, float* states, float g1, float g2, float g3)
    {
        for (const float g : { g1, g2, g3 })
        {
            const float y = *states - g * x;
            *states = x + g * y;
            x = y;
            ++states;
        }

        return x;
    }

    /** The stereo widener, sample by sample. */
    template <typename Maths = FloatMaths>
    struct Widener
    {
        static constexpr float twoPi = 6.2831855f;

        //==============================================================================
        void prepare (double sampleRate)
        {
            rate = static_cast<float> (sampleRate < 1.0 ? 1.0 : sampleRate);

            const auto lowPassCoef = [this] (float hz) { return Maths::exp (-(twoPi * hz) / rate); };
            const auto envelopeCoef = [this] (float ms) { return Maths::exp (-1.0f / std::max (1.0f, ms * 0.001f * rate)); };
            const auto smoothingCoef = [this] (float seconds) { return Maths::exp (-1.0f / (seconds * rate)); };
            const auto setLowPass = [] (LowPass& f, float coef) { f = { coef, 0.0f }; };
            const auto setEnvelope = [&] (Envelope& e, float attackMs, float releaseMs)
            {
                e = { envelopeCoef (attackMs), envelopeCoef (releaseMs), 0.0f };
            };

            setLowPass (side120, lowPassCoef (120.0f));
            setLowPass (side350, lowPassCoef (350.0f));
            setLowPass (side2k, lowPassCoef (2000.0f));
            setLowPass (side8k, lowPassCoef (8000.0f));
            setLowPass (bassA, lowPassCoef (120.0f));
            setLowPass (bassB, lowPassCoef (120.0f));
            setLowPass (mid180A, lowPassCoef (180.0f));
            setLowPass (mid180B, lowPassCoef (180.0f));
            setLowPass (mid750, lowPassCoef (750.0f));
            setLowPass (mid3200, lowPassCoef (3200.0f));
            setLowPass (mid9000, lowPassCoef (9000.0f));
            dcCoef = lowPassCoef (8.0f);
            dcX1 = dcY1 = 0.0f;

            setEnvelope (level, 45.0f, 420.0f);
            setEnvelope (outPeak, 28.0f, 190.0f);
            setEnvelope (midPower, 70.0f, 850.0f);
            setEnvelope (sidePower, 70.0f, 850.0f);
            setEnvelope (midHighPower, 70.0f, 850.0f);
            setEnvelope (bloomPower, 18.0f, 420.0f);
            setEnvelope (fastMid, 1.5f, 65.0f);
            setEnvelope (slowMid, 32.0f, 310.0f);

            meterCoef = smoothingCoef (0.24f);
            widthCoef = smoothingCoef (0.045f);
            bloomGateCoef = smoothingCoef (0.06f);
            guardFall = smoothingCoef (0.08f);
            guardRise = smoothingCoef (0.9f);

            std::fill (std::begin (ring), std::end (ring), 0.0f);
            writeIndex = 0;
            sideAllpassState = 0.0f;
            std::fill (std::begin (bloomStates), std::end (bloomStates), 0.0f);

            width = widthTarget;
            bloomGate = bloomTarget;
            driftPhase = swirlPhase = 0.0f;
            meterLL = meterRR = 1e-9f;
            meterLR = 0.0f;
            correlation = 1.0f;
            guard = 1.0f;
        }

        /** Takes the raw parameter values (width in percent, rainbow 0 or 1) at the start of a block. */
        void beginBlock (float widthPercent, float rainbowValue)
        {
            widthTarget = clamp01 (0.01f * widthPercent);
            bloomTarget = rainbowValue >= 0.5f ? 1.0f : 0.0f;
        }

        std::pair<float, float> processSample (float left, float right)
        {
            // Smoothed controls and the width curve.
            width += (1.0f - widthCoef) * (widthTarget - width);
            bloomGate += (1.0f - bloomGateCoef) * (bloomTarget - bloomGate);
            const float pos = clamp01 (width);
            const float curve = 0.55f * pos * pos * pos + 0.33f * pos * pos + 0.12f * pos;

            const float mid = (left + right) * 0.5f;
            const float side = (left - right) * 0.5f;

            // Side bands split at 120 Hz, 350 Hz, 2 kHz and 8 kHz.
            const float s120 = side120.process (side), s350 = side350.process (side);
            const float s2k = side2k.process (side), s8k = side8k.process (side);
            const float bands[] = { s120, s350 - s120, s2k - s350, s8k - s2k, side - s8k };

            // Programme level, -34 dB to -7 dB mapped to 0..1.
            const float levelEnv = level.process (0.65f * std::abs (mid) + 0.35f * std::abs (side));
            const float loudness = clamp01 ((20.0f * Maths::log10 (levelEnv + 1e-7f) + 34.0f) / 27.0f);

            // The widening backs off when the output correlation (of the previous sample) falls.
            float guardTarget = 1.0f;
            if (correlation < 0.05f)
                guardTarget = 0.75f + 0.25f * clamp01 ((correlation + 0.25f) / 0.3f);
            if (correlation < -0.25f)
                guardTarget = 0.4f + 0.35f * clamp01 ((correlation + 1.0f) / 0.75f);
            const float guardK = guard > guardTarget ? guardFall : guardRise;
            guard = guardK * guard + (1.0f - guardK) * guardTarget;

            const float drive = curve * (1.04f - 0.1f * smoothStep (loudness)) * guard;
            const float gains[] = { 1.0f - 0.985f * smoothStep (pos), 1.0f + 0.18f * drive, 1.0f + 0.75f * drive,
                                    1.0f + 1.45f * drive, 1.0f + 0.8f * drive };
            float widened = gains[0] * bands[0];
            for (int b = 1; b < 5; ++b)
                widened += gains[b] * bands[b];

            // Colour 1: normalised, asymmetric tanh residue with its DC removed.
            const float satOffset = Maths::tanh (0.075f);
            const float satNorm = (1.0f - satOffset * satOffset) * 1.12f;
            const float residue = (Maths::tanh (1.12f * widened + 0.075f) - satOffset) / satNorm - widened;
            const float residueNoDc = residue - dcX1 + dcCoef * dcY1;
            dcX1 = residue;
            dcY1 = residueNoDc;

            // Colour 2: difference of two micro-delays of the side above 2 kHz, moved apart by a slow drift.
            driftPhase += 0.035f / rate;
            if (driftPhase >= 1.0f)
                driftPhase -= 1.0f;
            const float drift = Maths::sin (twoPi * driftPhase);
            const float highSide = bands[3] + bands[4];
            const float delayA = ((drift + 1.0f) * 1.3e-5f + 2.0e-5f) * rate;
            const float delayB = ((drift + 1.0f) * -1.3e-5f + 5.4e-5f) * rate;
            ring[writeIndex] = highSide;    // both delays read the same ring
            const float tapA = readRing (delayA);
            const float tapB = readRing (delayB);
            writeIndex = (writeIndex + 1) % 32;

            // Colour 3: what a first-order allpass adds to the upper mids of the side.
            const float allpassIn = bands[2] + 0.65f * bands[3];
            const float allpassOut = sideAllpassState - 0.61f * allpassIn;
            sideAllpassState = allpassIn + 0.61f * allpassOut;

            const float bloom = bloomAddend (mid, side, curve);

            // Side mix, then the side below 120 Hz made mono as the width rises.
            float sideSum = widened + (0.024f * drive) * residueNoDc;
            sideSum += (0.03f * drive) * (tapA - tapB);
            sideSum += (0.028f * drive) * (allpassOut - allpassIn);
            sideSum += bloom;
            const float sideMixed = (1.0f - 0.01f * curve) * sideSum;
            const float h1 = sideMixed - bassA.process (sideMixed);
            const float bassFree = h1 - bassB.process (h1);
            const float sideOut = sideMixed + (bassFree - sideMixed) * smoothStep (pos);

            float outL = mid + sideOut;
            float outR = mid - sideOut;

            // Gentle limiter on the louder channel's peak above -11 dB, at most 0.85 dB, scaled by the width.
            const float peak = std::abs (outR) > std::abs (outL) ? std::abs (outR) : std::abs (outL);
            const float peakEnv = outPeak.process (peak);
            float overDb = 20.0f * Maths::log10 (peakEnv + 1e-7f) + 11.0f;
            if (overDb < 0.0f)
                overDb = 0.0f;
            float reductionDb = 0.065f * overDb;
            if (reductionDb > 0.85f)
                reductionDb = 0.85f;
            const float limiterGain = Maths::pow10 ((-reductionDb * curve) / 20.0f);
            outL *= limiterGain;
            outR *= limiterGain;

            // Soft saturation that keeps full scale at full scale.
            const float satMix = 0.055f * curve;
            const float outNorm = Maths::tanh (1.035f);
            outL += (Maths::tanh (1.035f * outL) / outNorm - outL) * satMix;
            outR += (Maths::tanh (1.035f * outR) / outNorm - outR) * satMix;

            // Correlation meter, 240 ms.
            const float k = meterCoef;
            meterLL = k * meterLL + ((1.0f - k) * outL) * outL;
            meterRR = k * meterRR + ((1.0f - k) * outR) * outR;
            meterLR = k * meterLR + ((1.0f - k) * outL) * outR;
            float c = meterLR / (std::sqrt (meterLL * meterRR) + 1e-12f);
            if (c > 1.0f) c = 1.0f;
            if (c < -1.0f) c = -1.0f;
            correlation = c;

            return { outL, outR };
        }

        /** The output correlation after the latest sample (what the processor publishes). */
        float outputCorrelation() const { return correlation; }

    private:
        /** Reads a fractional delay behind the sample just written. */
        float readRing (float delaySamples) const
        {
            float position = static_cast<float> (writeIndex) - delaySamples;
            while (position < 0.0f)
                position += 32.0f;
            const auto i = static_cast<std::uint32_t> (position) & 31u;
            const auto j = (i + 1u) & 31u;
            const float frac = position - std::floor (position);
            return ring[i] + (ring[j] - ring[i]) * frac;
        }

        /** Decorrelated copy of the mid above 180 Hz, level-matched and gated. */
        float bloomAddend (float mid, float side, float curve)
        {
            const float midPow = midPower.process (mid * mid);
            const float sidePow = sidePower.process (side * side);
            const float ratio = std::sqrt (sidePow + 1e-12f) / (std::sqrt (midPow + 1e-12f) + 1e-6f);
            const float alreadyWide = clamp01 ((ratio - 0.06f) / 0.46f);
            const float fast = fastMid.process (std::abs (mid));
            const float slow = slowMid.process (std::abs (mid));
            const float transient = clamp01 ((fast - 1.08f * slow) / (slow + 0.018f));
            const float correlated = clamp01 ((correlation + 0.1f) / 0.55f);

            const float a = mid - mid180A.process (mid);
            const float midHigh = a - mid180B.process (a);
            const float l750 = mid750.process (midHigh), l3200 = mid3200.process (midHigh), l9000 = mid9000.process (midHigh);
            const float lowIn = l750;
            const float midIn = l3200 - l750;
            const float highIn = (l9000 - l3200) + 0.28f * (midHigh - l9000);

            swirlPhase += 0.011f / rate;
            if (swirlPhase >= 1.0f)
                swirlPhase -= 1.0f;
            const float angle = swirlPhase * twoPi;
            const float ms = 0.012f * Maths::sin (angle);
            const float mc = 0.009f * Maths::cos (angle);

            float* st = bloomStates;
            const float lowA = allpassChain (lowIn, st + 0, 0.72f + ms, 0.55f, 0.31f + mc);
            const float lowB = allpassChain (lowIn, st + 3, -0.62f - mc, -0.28f, 0.18f - ms);
            const float midA = allpassChain (midIn, st + 6, 0.68f - mc, 0.42f, 0.15f + ms);
            const float midB = allpassChain (midIn, st + 9, -0.7f + ms, -0.36f, 0.24f + mc);
            const float highA = allpassChain (highIn, st + 12, 0.52f + mc, 0.28f, -0.12f - ms);
            const float highB = allpassChain (highIn, st + 15, -0.58f - ms, -0.22f, 0.34f + mc);
            const float bloomSignal = 0.5f * (0.34f * (lowA - lowB) + 0.78f * (midA - midB) + 0.52f * (highA - highB));

            const float bloomPow = bloomPower.process (bloomSignal * bloomSignal);
            const float midHighPow = midHighPower.process (midHigh * midHigh);
            float balance = std::sqrt (midHighPow + 1e-12f) / (std::sqrt (bloomPow + 1e-12f) + 1e-6f);
            if (balance > 8.0f)
                balance = 8.0f;

            float gate = bloomGate * (0.12f + 0.18f * curve);
            gate *= 1.0f - smoothStep (alreadyWide);
            gate *= smoothStep (correlated);
            gate *= 1.0f - 0.58f * smoothStep (transient);
            gate *= guard;
            return (bloomSignal * balance) * gate;
        }

        float rate = 44100.0f;
        LowPass side120, side350, side2k, side8k, bassA, bassB, mid180A, mid180B, mid750, mid3200, mid9000;
        float dcCoef = 0.999f, dcX1 = 0, dcY1 = 0;
        Envelope level, outPeak, midPower, sidePower, midHighPower, bloomPower, fastMid, slowMid;
        float ring[32] {};
        std::uint32_t writeIndex = 0;
        float sideAllpassState = 0, bloomStates[18] {};
        float widthTarget = 0, bloomTarget = 0, width = 0, bloomGate = 0;
        float driftPhase = 0, swirlPhase = 0;
        float meterLL = 1e-9f, meterRR = 1e-9f, meterLR = 0, correlation = 1;
        float guard = 1;
        float meterCoef = 0.999f, widthCoef = 0.999f, bloomGateCoef = 0.999f, guardFall = 0.999f, guardRise = 0.999f;
    };
}
