#include "SignalModel.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <vector>

/*  The processor against an independent model of its signal path, sample by sample, over one table of
    scenarios: sample rates, block sizes, widths and their automation, the bloom switch, and material from
    silence to full scale, with a NaN burst that only preparing again can clear.
*/
namespace
{
    /** Largest distance allowed between processor and model, in full-scale units, for the output samples and
        the published correlation alike.

        Legitimate differences, measured over the scenario table:
        - the model with the float maths routines against the model with double routines rounded to float
          (a last-bit change in every exponential, tanh, log10, ten-to-a-power, sine and cosine): 2.4e-7;
        - the processor against the model as the tests are built (GCC 12, x86-64, -O0): 2.7e-7 for the
          samples, 1.2e-7 for the correlation;
        - the same with both built at -O2 -mfma -ffp-contract=fast, products and sums fused: 3.6e-7.
        The tolerance is 28 times the largest of these. What faults do (tests/mutation/run_mutants.py): a band
        gain 3 % off moves the output by 6e-3 to 1.3e-2, the limiter's peak taken from the quieter channel by
        5.4e-2, the micro-delay difference made a sum by 2.5e-2, the bloom's level-match cap removed by 3.3e-3,
        one bloom allpass coefficient's sign flipped by 1.1e-2, the saturation normaliser 0.5 % off by 1.8e-4.
        The smallest faults caught, both inaudible, are the colour residue's 8 Hz DC blocker at 10 Hz (1.7e-5)
        and the 91 s swirl oscillator 18 % fast (1.35e-5).
        Caveat: slow one-poles and the 240 ms meter accumulate rounding, so were only one of the two codes
        fused (the model at -O0 against itself at -O2 -mfma -ffp-contract=fast) they would drift apart by up to
        2.3e-5 at 48 kHz and 1e-4 at 192 kHz (2e-4 in the correlation). Both codes are built by one compiler
        with the same flags and write their recursions in the same form, so they fuse alike; a failure seen
        only where the compiler fuses should be checked for this first.
    */
    constexpr double tolerance = 1.0e-5;

    enum class Material { silence, mono, brightSide, hardLeft, decorrelated, antiPhase, fullScale, aboveFullScale, nanBurst };
    enum class Bloom { off, on, switched };

    constexpr float widthSweep = -1.0f;    // width automated block by block between 0 and 100 %

    struct Scenario
    {
        const char* name;
        double sampleRate;
        std::vector<int> blockSizes;    // cycled
        float widthPercent;
        Bloom bloom;
        Material material;
        double seconds;
    };

    const std::vector<Scenario> scenarios {
        { "silence",                       48000,   { 512 },                     100,         Bloom::on,        Material::silence,         0.5 },
        { "mono at width 0",               48000,   { 480 },                     0,           Bloom::off,       Material::mono,            1.5 },
        { "mono, one-sample blocks",       48000,   { 1 },                       100,         Bloom::on,        Material::mono,            0.6 },
        { "mono at half width, 44.1 kHz",  44100,   { 4096 },                    50,          Bloom::on,        Material::mono,            1.5 },
        { "mono, swept, 192 kHz",          192000,  { 4096, 1023 },              widthSweep,  Bloom::switched,  Material::mono,            1.0 },
        { "narrow with a bright side",     48000,   { 441 },                     100,         Bloom::on,        Material::brightSide,      1.5 },
        { "hard left",                     96000,   { 333 },                     100,         Bloom::off,       Material::hardLeft,        1.0 },
        { "hard left, bloom switched",     44100,   { 64 },                      100,         Bloom::switched,  Material::hardLeft,        1.5 },
        { "decorrelated, swept",           48000,   { 256 },                     widthSweep,  Bloom::on,        Material::decorrelated,    2.0 },
        { "decorrelated, 192 kHz",         192000,  { 2048 },                    100,         Bloom::off,       Material::decorrelated,    0.5 },
        { "decorrelated, mixed blocks",    48000,   { 1, 7, 64, 4096, 333, 2 },  widthSweep,  Bloom::switched,  Material::decorrelated,    1.5 },
        { "anti-phase",                    48000,   { 1000 },                    100,         Bloom::on,        Material::antiPhase,       2.0 },
        { "anti-phase, swept, 88.2 kHz",   88200,   { 17 },                      widthSweep,  Bloom::switched,  Material::antiPhase,       1.0 },
        { "peaks at +5 dBFS",              48000,   { 2048 },                    100,         Bloom::on,        Material::aboveFullScale,  1.5 },
        { "full scale at half width",      176400,  { 7 },                       50,          Bloom::off,       Material::fullScale,       0.4 },
        { "NaN burst, then prepared",      48000,   { 512 },                     50,          Bloom::on,        Material::nanBurst,        1.0 },
    };

    //==============================================================================
    /** Deterministic noise in -1..1 from a sample index, so any sample can be produced on its own. */
    float noiseAt (long index, std::uint32_t stream)
    {
        auto x = static_cast<std::uint32_t> (index) * 2654435761u ^ (stream * 0x9e3779b9u);
        x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
        return static_cast<float> (x >> 8) / static_cast<float> (1u << 23) - 1.0f;
    }

    /** Music-like programme: bass, a tone, broadband noise and decaying noise bursts every 250 ms. */
    float programme (long index, double sampleRate, std::uint32_t stream)
    {
        const double t = static_cast<double> (index) / sampleRate;
        const double sinceHit = std::fmod (t, 0.25);
        const double v = 0.22 * std::sin (2 * TestSignals::pi * 55 * t)
                       + 0.12 * std::sin (2 * TestSignals::pi * 880 * t + stream)
                       + 0.08 * noiseAt (index, stream)
                       + 0.35 * std::exp (-sinceHit / 0.03) * noiseAt (index, stream + 100);
        return static_cast<float> (v);
    }

    constexpr double nanBurstStart = 0.3, nanBurstEnd = 0.302, preparedAgainAt = 0.6;    // seconds

    long secondsToSamples (double seconds, double sampleRate) { return static_cast<long> (seconds * sampleRate); }

    std::pair<float, float> inputSample (Material material, long index, double sampleRate)
    {
        switch (material)
        {
            case Material::silence:      return { 0.0f, 0.0f };
            case Material::mono:         { const float m = programme (index, sampleRate, 1); return { m, m }; }
            case Material::brightSide:
            {
                // A small side above a few kHz, which the widening lifts until the output correlation falls
                // below 0.45 while the input still counts as narrow: the bloom's correlation gate then acts.
                const float m = programme (index, sampleRate, 9);
                const float s = 0.1f * (noiseAt (index, 10) - noiseAt (index - 1, 10));
                return { m + s, m - s };
            }
            case Material::hardLeft:     return { 1.6f * programme (index, sampleRate, 2), 0.0f };
            case Material::decorrelated: return { programme (index, sampleRate, 3), programme (index, sampleRate, 4) };
            case Material::antiPhase:    { const float m = programme (index, sampleRate, 5); return { m, -m }; }
            case Material::fullScale:
            case Material::aboveFullScale:    // hot enough for the limiter to reach its largest reduction
            {
                const double t = static_cast<double> (index) / sampleRate;
                const double gain = material == Material::aboveFullScale ? 1.8 : 1.0;
                const auto tone = [t] (double phase) { return 0.72 * std::sin (2 * TestSignals::pi * 110 * t + phase); };
                return { static_cast<float> (gain * (tone (0) + 0.28 * noiseAt (index, 6))),
                         static_cast<float> (gain * (tone (0.6) + 0.28 * noiseAt (index, 7))) };
            }
            case Material::nanBurst:
            {
                const float m = programme (index, sampleRate, 8);
                if (index >= secondsToSamples (nanBurstStart, sampleRate) && index < secondsToSamples (nanBurstEnd, sampleRate))
                    return { std::numeric_limits<float>::quiet_NaN(), m };
                return { m, 0.5f * m };
            }
        }

        return {};
    }

    //==============================================================================
    /** One processed block as the processor saw it: its length, the raw parameter values it read, and
        whether the host prepared the processor again just before it.
    */
    struct Block
    {
        int numSamples;
        float widthPercent, rainbow;
        bool preparedBefore;
    };

    struct Rendering
    {
        std::vector<Block> blocks;
        std::vector<float> left, right;
        std::vector<float> correlationAfterBlock;
    };

    float widthFor (const Scenario& s, double t)
    {
        if (s.widthPercent >= 0.0f)
            return s.widthPercent;

        return static_cast<float> (50.0 - 50.0 * std::cos (2 * TestSignals::pi * t / 0.7));
    }

    bool bloomFor (const Scenario& s, double t)
    {
        if (s.bloom == Bloom::switched)
            return t >= s.seconds / 3 && t < 2 * s.seconds / 3;

        return s.bloom == Bloom::on;
    }

    Rendering renderProcessor (const Scenario& s)
    {
        OrvaluneAudioProcessor processor;
        const int largestBlock = *std::max_element (s.blockSizes.begin(), s.blockSizes.end());
        const auto total = static_cast<long> (s.seconds * s.sampleRate);
        const auto prepareAgainAt = static_cast<long> (preparedAgainAt * s.sampleRate);

        TestSignals::setParameter (processor, "orvalune", widthFor (s, 0));
        TestSignals::setParameter (processor, "rainbow", bloomFor (s, 0) ? 1.0f : 0.0f);
        processor.prepareToPlay (s.sampleRate, largestBlock);

        Rendering r;
        juce::AudioBuffer<float> buffer (2, largestBlock);
        juce::MidiBuffer midi;
        long position = 0;
        bool preparedAgain = false;

        for (size_t b = 0; position < total; ++b)
        {
            const auto n = static_cast<int> (std::min<long> (s.blockSizes[b % s.blockSizes.size()], total - position));
            const double t = static_cast<double> (position) / s.sampleRate;
            TestSignals::setParameter (processor, "orvalune", widthFor (s, t));
            TestSignals::setParameter (processor, "rainbow", bloomFor (s, t) ? 1.0f : 0.0f);

            const bool prepareNow = s.material == Material::nanBurst && ! preparedAgain && position >= prepareAgainAt;
            if (prepareNow)
            {
                processor.prepareToPlay (s.sampleRate, largestBlock);
                preparedAgain = true;
            }

            r.blocks.push_back ({ n, TestSignals::parameterValue (processor, "orvalune"),
                                  TestSignals::parameterValue (processor, "rainbow"), prepareNow });

            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const auto [l, rr] = inputSample (s.material, position + i, s.sampleRate);
                buffer.setSample (0, i, l);
                buffer.setSample (1, i, rr);
            }

            processor.processBlock (buffer, midi);
            r.left.insert (r.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            r.right.insert (r.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
            r.correlationAfterBlock.push_back (processor.uiCorrelation.load());
            position += n;
        }

        return r;
    }

    /** The model's rendering of the same blocks, with the same parameter values and preparations. */
    template <typename Maths>
    Rendering renderModel (const Scenario& s, const std::vector<Block>& blocks)
    {
        const juce::ScopedNoDenormals noDenormals;    // the processor flushes denormals while it processes
        SignalModel::Widener<Maths> model;
        model.prepare (s.sampleRate);

        Rendering r;
        r.blocks = blocks;
        long position = 0;

        for (const auto& block : blocks)
        {
            if (block.preparedBefore)
                model.prepare (s.sampleRate);

            model.beginBlock (block.widthPercent, block.rainbow);
            for (int i = 0; i < block.numSamples; ++i)
            {
                const auto [l, rr] = inputSample (s.material, position + i, s.sampleRate);
                const auto [outL, outR] = model.processSample (l, rr);
                r.left.push_back (outL);
                r.right.push_back (outR);
            }

            r.correlationAfterBlock.push_back (model.outputCorrelation());
            position += block.numSamples;
        }

        return r;
    }

    //==============================================================================
    /** Distance between two values, where NaN matches NaN only. */
    double distance (float a, float b)
    {
        if (std::isnan (a) || std::isnan (b))
            return std::isnan (a) && std::isnan (b) ? 0.0 : std::numeric_limits<double>::infinity();

        return std::abs (double (a) - double (b));
    }

    struct Comparison
    {
        double worstSample = 0, worstCorrelation = 0;
        long worstIndex = -1;
    };

    Comparison compare (const Rendering& a, const Rendering& b)
    {
        Comparison c;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            const double d = std::max (distance (a.left[i], b.left[i]), distance (a.right[i], b.right[i]));
            if (d > c.worstSample)
            {
                c.worstSample = d;
                c.worstIndex = static_cast<long> (i);
            }
        }

        for (size_t i = 0; i < a.correlationAfterBlock.size(); ++i)
            c.worstCorrelation = std::max (c.worstCorrelation, distance (a.correlationAfterBlock[i], b.correlationAfterBlock[i]));

        return c;
    }

    /** Largest output magnitude from a given sample on, to see that the comparison is not trivially met. */
    double peakFrom (const Rendering& r, size_t first)
    {
        double peak = 0;
        for (size_t i = first; i < r.left.size(); ++i)
            peak = std::max ({ peak, double (std::abs (r.left[i])), double (std::abs (r.right[i])) });

        return peak;
    }
}

//==============================================================================
TEST (SignalModel, ProcessorFollowsTheModelSampleBySample)
{
    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);
        const auto processor = renderProcessor (s);
        const auto model = renderModel<SignalModel::FloatMaths> (s, processor.blocks);
        const auto c = compare (processor, model);

        EXPECT_LE (c.worstSample, tolerance) << "first worst sample " << c.worstIndex << " at "
                                             << double (c.worstIndex) / s.sampleRate << " s";
        EXPECT_LE (c.worstCorrelation, tolerance) << "published correlation";

        if (s.material != Material::silence)
            EXPECT_GT (peakFrom (model, 0), 0.1);

        if (s.material == Material::nanBurst)
        {
            // The model's word on NaN: it stays in the states until preparing again, then all is clean.
            // The processor matches it there too, as NaN matches only NaN in the comparison.
            const auto burst = static_cast<size_t> (secondsToSamples (nanBurstStart, s.sampleRate));
            size_t preparedBlock = 0, prepared = 0;
            while (! model.blocks[preparedBlock].preparedBefore)
                prepared += size_t (model.blocks[preparedBlock++].numSamples);

            ASSERT_GT (prepared, burst);
            for (size_t i = burst; i < model.left.size(); ++i)
            {
                const bool nan = std::isnan (model.left[i]) || std::isnan (model.right[i]);
                ASSERT_EQ (nan, i < prepared) << "sample " << i;
            }
            EXPECT_TRUE (std::isnan (model.correlationAfterBlock[preparedBlock - 1]));
            EXPECT_FALSE (std::isnan (model.correlationAfterBlock.back()));
            EXPECT_GT (peakFrom (model, prepared), 0.1);
        }
    }
}

/*  Developer tool behind the tolerance above: prints, per scenario, the distance between the model with float
    routines and with double routines rounded to float, and between the processor and the model. Run with
    --gtest_also_run_disabled_tests --gtest_filter='SignalModel.DISABLED_*' (also in a build configured with
    -DCMAKE_CXX_FLAGS="-mfma -ffp-contract=fast").
*/
TEST (SignalModel, DISABLED_MeasureLegitimateDifferences)
{
    double worstMaths = 0, worstProcessor = 0;
    for (const auto& s : scenarios)
    {
        const auto processor = renderProcessor (s);
        const auto floatModel = renderModel<SignalModel::FloatMaths> (s, processor.blocks);
        const auto doubleModel = renderModel<SignalModel::RoundedDoubleMaths> (s, processor.blocks);
        const auto maths = compare (floatModel, doubleModel);
        const auto versus = compare (processor, floatModel);
        std::printf ("%-32s maths %.3g (corr %.3g)   processor %.3g (corr %.3g)   peak %.3g\n", s.name,
                     maths.worstSample, maths.worstCorrelation, versus.worstSample, versus.worstCorrelation,
                     peakFrom (floatModel, 0));
        worstMaths = std::max ({ worstMaths, maths.worstSample, maths.worstCorrelation });
        worstProcessor = std::max ({ worstProcessor, versus.worstSample, versus.worstCorrelation });
    }

    std::printf ("worst: maths %.3g, processor %.3g\n", worstMaths, worstProcessor);
}
