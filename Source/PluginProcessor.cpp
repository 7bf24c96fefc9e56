/*
 * Widens a stereo signal in the mid-side domain: each sample is split into mid and side, the side
 * is widened in five bands under a correlation-driven guard, analog colour and an optional
 * decorrelated "bloom" of the mid are added, and the result is decoded, limited, saturated and
 * measured for correlation. prepareToPlay must run before processBlock, since it derives every
 * coefficient from the sample rate and clears all filter, delay and follower state. For each
 * sample, processSample runs widenSide, colourSide, bloomSide and renderOutput in that order over
 * one SampleContext, while a BlockContext carries per-block constants and the delay write
 * positions. The correlation measured at the end of one sample steers the guard and the bloom on
 * the next, and is published through uiCorrelation for the editor. State goes through apvts,
 * checked by StateDocument and completed by keepUnnamedParameters.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateDocument.h"

namespace
{
    /** One-pole coefficient for a corner frequency. */
    float onePoleCoefficient (float frequencyHz, float fs) noexcept
    {
        // The result is exp(-2π·f/fs); for example, 120 Hz at 48 kHz gives exp(-0.0157) ≈ 0.984.
        return std::exp (-(SignalStages::twoPi * frequencyHz) / fs);
    }

    /** Follower coefficient for a time in milliseconds, never faster than one sample. */
    float followerCoefficient (float timeMs, float fs) noexcept
    {
        // The time is turned into samples; for example, 45 ms at 48 kHz is 2160 samples, giving
        // exp(-1/2160) ≈ 0.99954.
        const float samples = (timeMs * 0.001f) * fs;
        // Clamping to one sample keeps a zero, negative or sub-sample time from dividing by zero
        // or going negative; it then yields exp(-1) ≈ 0.368.
        return std::exp (-1.0f / (samples < 1.0f ? 1.0f : samples));
    }

    /** Smoothing coefficient for a time constant in seconds. */
    float smoothingCoefficient (float timeSeconds, float fs) noexcept
    {
        // There is no clamp here: callers pass positive constants, and prepareToPlay keeps fs at 1
        // or more, so the divisor is never zero.
        return std::exp (-1.0f / (timeSeconds * fs));
    }

    void prepareFollower (Follower& follower, float fs, float attackMs, float releaseMs) noexcept
    {
        follower.sampleRate = fs;
        follower.attack = followerCoefficient (attackMs, fs);
        follower.release = followerCoefficient (releaseMs, fs);
        // Resetting the envelope means every follower starts from silence after each prepare.
        follower.env = 0.0f;
    }

    void prepareOnePole (OnePole& filter, float frequencyHz, float fs) noexcept
    {
        filter.coef = onePoleCoefficient (frequencyHz, fs);
        filter.state = 0.0f;
    }
}

//==============================================================================
juce::String widthStringFromValue (float value, int /*maximumStringLength*/)
{
    // The maximum length is ignored, and one decimal is always shown, so 42 reads as "42.0%".
    return juce::String (value, 1) + "%";
}

float widthValueFromString (const juce::String& text)
{
    // Only digits and dots survive, so "42.5%" parses as 42.5, a leading minus is dropped, and
    // text with no digits gives 0.
    return text.retainCharacters ("0123456789.").getFloatValue();
}

//==============================================================================
OrvaluneAudioProcessor::OrvaluneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "ORVALUNE_STATE", createParameterLayout())
{
    // These are pointers into apvts's own atomics, valid for the processor's lifetime and read on
    // the audio thread by readParameterTargets.
    widthParam = apvts.getRawParameterValue (ParameterIDs::width);
    rainbowParam = apvts.getRawParameterValue (ParameterIDs::rainbow);
}

OrvaluneAudioProcessor::~OrvaluneAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout OrvaluneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Width runs from 0 to 100 in steps of 0.01 and defaults to 0, so a new instance starts with
    // no widening.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { ParameterIDs::width, 1 },
        "ZUN ORA",
        juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f),
        0.0f,
        juce::AudioParameterFloatAttributes()
            .withLabel ("%")
            .withStringFromValueFunction (widthStringFromValue)
            .withValueFromStringFunction (widthValueFromString)));

    // The bloom switch defaults to off; readParameterTargets reads it as a float and compares it
    // against 0.5.
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ParameterIDs::rainbow, 1 },
        "RAINBOW BLOOM",
        false));

    return layout;
}

//==============================================================================
const juce::String OrvaluneAudioProcessor::getName() const { return "Zun ora"; }

double OrvaluneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvaluneAudioProcessor::acceptsMidi() const { return false; }
bool OrvaluneAudioProcessor::producesMidi() const { return false; }
bool OrvaluneAudioProcessor::isMidiEffect() const { return false; }

// The host owns the returned editor.
juce::AudioProcessorEditor* OrvaluneAudioProcessor::createEditor() { return new OrvaluneAudioProcessorEditor (*this); }
bool OrvaluneAudioProcessor::hasEditor() const { return true; }

int OrvaluneAudioProcessor::getNumPrograms() { return 1; }
int OrvaluneAudioProcessor::getCurrentProgram() { return 0; }
void OrvaluneAudioProcessor::setCurrentProgram (int) {}
const juce::String OrvaluneAudioProcessor::getProgramName (int) { return {}; }
void OrvaluneAudioProcessor::changeProgramName (int, const juce::String&) {}

// Only stereo in and stereo out are accepted, matching processBlock's use of channels 0 and 1.
bool OrvaluneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void OrvaluneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Clamping the rate to at least 1 keeps every coefficient formula below free of division by
    // zero.
    currentSampleRate = sampleRate < 1.0 ? 1.0 : sampleRate;
    const auto fs = static_cast<float> (currentSampleRate);

    // These are eleven one-pole low-passes: the four side crossovers, two cascaded pairs at 120 Hz
    // and 180 Hz, and the three mid-band splits.
    for (auto [filter, frequencyHz] : { std::pair { &sideLow120, 120.0f }, { &sideLow350, 350.0f },
                                        { &sideLow2k, 2000.0f }, { &sideLow8k, 8000.0f },
                                        { &bassCutA, 120.0f }, { &bassCutB, 120.0f },
                                        { &midCutA, 180.0f }, { &midCutB, 180.0f },
                                        { &midLow750, 750.0f }, { &midLow3200, 3200.0f }, { &midLow9000, 9000.0f } })
        prepareOnePole (*filter, frequencyHz, fs);

    // The colour residue's DC blocker has an 8 Hz corner; clearing its history stops a re-prepare
    // from starting on an old offset.
    colourDcBlock.coef = onePoleCoefficient (8.0f, fs);
    colourDcBlock.x1 = 0.0f;
    colourDcBlock.y1 = 0.0f;

    // The follower times are attack then release, in milliseconds.
    prepareFollower (levelFollower, fs, 45.0f, 420.0f);
    prepareFollower (outPeakFollower, fs, 28.0f, 190.0f);
    prepareFollower (midPowerFollower, fs, 70.0f, 850.0f);
    prepareFollower (sidePowerFollower, fs, 70.0f, 850.0f);
    prepareFollower (midHighPowerFollower, fs, 70.0f, 850.0f);
    prepareFollower (bloomPowerFollower, fs, 18.0f, 420.0f);
    prepareFollower (fastMidFollower, fs, 1.5f, 65.0f);
    prepareFollower (slowMidFollower, fs, 32.0f, 310.0f);

    // The time constants are 240 ms for the meter, 45 ms for width, 60 ms for the switch, and 80
    // ms falling / 900 ms rising for the guard.
    corrCoef = smoothingCoefficient (0.24f, fs);
    widthSmoothCoef = smoothingCoefficient (0.045f, fs);
    rainbowSmoothCoef = smoothingCoefficient (0.06f, fs);
    guardFallCoef = smoothingCoefficient (0.08f, fs);
    guardRiseCoef = smoothingCoefficient (0.9f, fs);

    // Clearing the delay lines and allpass states keeps a second prepare from replaying old audio.
    delayA.fill (0.0f);
    delayAWrite = 0;
    delayB.fill (0.0f);
    delayBWrite = 0;
    sideAllpass = 0.0f;
    bloomAllpass.fill (0.0f);

    // The targets survive, so preparing again does not glide; after construction they are 0 and the
    // first blocks fade the width in.
    widthSmoothed = widthTarget;
    rainbowSmoothed = rainbowTarget;

    driftPhase = 0.0f;
    swirlPhase = 0.0f;

    // Tiny nonzero energies keep the first correlation division away from 0/0, and starting the
    // correlation and guard at 1 leaves the widening fully open.
    corrLL = 1e-9f;
    corrRR = 1e-9f;
    corrLR = 0.0f;
    correlation = 1.0f;
    guardGain = 1.0f;
    uiCorrelation.store (1.0f, std::memory_order_relaxed);
}

void OrvaluneAudioProcessor::releaseResources() {}

//==============================================================================
void OrvaluneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    // Output channels that have no matching input are cleared, up to the buffer's channel count.
    const auto lastOutputChannel = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = getTotalNumInputChannels(); channel < lastOutputChannel; ++channel)
        buffer.clear (channel, 0, numSamples);

    // With fewer than two channels the block passes through untouched, and the parameter targets
    // are not refreshed either.
    if (buffer.getNumChannels() < 2)
        return;

    readParameterTargets();

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // The targets are already refreshed here, so an empty block still updates them.
    if (numSamples <= 0)
        return;

    BlockContext block;
    // The offset tanh(0.075) makes the colour curve pass through zero, and the norm 1.12·(1 −
    // tanh²(0.075)) is its slope at zero, so the normalised curve has unit slope and the residue
    // only holds the nonlinearity.
    block.colourSatOffset = singleTanh (0.075f);
    block.colourSatNorm = (1.0f - block.colourSatOffset * block.colourSatOffset) * 1.12f;
    block.outSatNorm = singleTanh (1.035f);
    // Write positions are copied into the block and stored back after the loop.
    block.delayAWrite = delayAWrite;
    block.delayBWrite = delayBWrite;

    for (int i = 0; i < numSamples; ++i)
    {
        SampleContext sample;
        const float l = left[i];
        const float r = right[i];
        // The 0.5 scaling makes left = mid + side and right = mid − side, the decode used in
        // renderOutput.
        sample.mid = (l + r) * 0.5f;
        sample.side = (l - r) * 0.5f;

        // This sample's guard and bloom use the correlation measured at the end of the previous
        // sample.
        processSample (sample, block);

        left[i] = sample.leftFinal;
        right[i] = sample.rightFinal;
    }

    delayAWrite = block.delayAWrite;
    delayBWrite = block.delayBWrite;
}

forcedinline void OrvaluneAudioProcessor::readParameterTargets() noexcept
{
    // The percentage becomes 0..1, so 37 gives 0.37.
    widthTarget = clamp01 (0.01f * widthParam->load (std::memory_order_relaxed));
    rainbowTarget = rainbowParam->load (std::memory_order_relaxed) >= 0.5f ? 1.0f : 0.0f;
}

forcedinline void OrvaluneAudioProcessor::processSample (SampleContext& sample, BlockContext& block) noexcept
{
    sample.fs = static_cast<float> (currentSampleRate);

    // The order is required: colourSide needs the bands and sideWidened, bloomSide needs
    // widthCurve and guardGain, and renderOutput combines all of their terms.
    widenSide (sample);
    colourSide (sample, block);
    bloomSide (sample);
    renderOutput (sample, block);
}

//==============================================================================
/** Smooths the controls, splits the side into five bands and widens them under the correlation guard. */
forcedinline void OrvaluneAudioProcessor::widenSide (SampleContext& s) noexcept
{
    // Each sample closes (1 − coef) of the gap to the target, so a step is about 63% reached after
    // the 45 ms time constant.
    widthSmoothed = widthSmoothed + (1.0f - widthSmoothCoef) * (widthTarget - widthSmoothed);
    rainbowSmoothed = rainbowSmoothed + (1.0f - rainbowSmoothCoef) * (rainbowTarget - rainbowSmoothed);

    s.widthPos = clamp01 (widthSmoothed);
    s.widthCurve = SignalStages::widthCurveFor (s.widthPos);

    // Four parallel low-passes; the bands are their differences, so they add up to the side again.
    const float s120 = sideLow120.process (s.side);
    const float s350 = sideLow350.process (s.side);
    const float s2k = sideLow2k.process (s.side);
    const float s8k = sideLow8k.process (s.side);
    // The differences telescope, so with unit gains band0 through band4 add back exactly to the
    // side.
    s.band0 = s120;
    s.band1 = s350 - s120;
    s.band2 = s2k - s350;
    s.band3 = s8k - s2k;
    s.band4 = s.side - s8k;

    const float level = levelFollower.process (0.65f * std::abs (s.mid) + 0.35f * std::abs (s.side));
    const float levelAmount = SignalStages::levelAmountFor (level);

    // The guard falls in 80 ms when the output correlation drops and recovers in 900 ms.
    const float guardTarget = SignalStages::guardTargetFor (correlation);
    // The fast fall coefficient applies while the guard is above its target, and the slow rise
    // coefficient otherwise.
    const float k = guardGain > guardTarget ? guardFallCoef : guardRiseCoef;
    guardGain = k * guardGain + (1.0f - k) * guardTarget;

    // The drive follows the width curve, eases slightly as the level rises, and is scaled by the
    // guard.
    s.widthDrive = s.widthCurve * (1.04f - 0.1f * smoothStep (levelAmount)) * guardGain;

    // Bass below 120 Hz narrows as the width rises; the upper bands widen, the presence band most.
    const float g0 = 1.0f - 0.985f * smoothStep (s.widthPos);
    const float g1 = 1.0f + 0.18f * s.widthDrive;
    const float g2 = 1.0f + 0.75f * s.widthDrive;
    const float g3 = 1.0f + 1.45f * s.widthDrive;
    const float g4 = 1.0f + 0.8f * s.widthDrive;
    // With zero drive, g1 to g4 are 1, so only g0's bass narrowing changes the side.
    s.sideWidened = g0 * s.band0 + g1 * s.band1 + g2 * s.band2 + g3 * s.band3 + g4 * s.band4;
}

/** Light analog colour on the widened side: a saturation residue, two drifting micro-delays and an
    allpass, all scaled by the width drive so that they vanish at width 0.
*/
forcedinline void OrvaluneAudioProcessor::colourSide (SampleContext& s, BlockContext& block) noexcept
{
    // The residue is the normalised saturation minus its input, near zero for small signals and
    // growing with level.
    const float colourResidue = (singleTanh (1.12f * s.sideWidened + 0.075f) - block.colourSatOffset) / block.colourSatNorm
                                - s.sideWidened;
    // The 0.075 bias makes the residue asymmetric, and this removes the resulting offset.
    const float colourDc = colourDcBlock.process (colourResidue);

    // The drift runs at 0.035 Hz, and its phase stays in [0, 1).
    driftPhase = driftPhase + 0.035f / s.fs;

    if (driftPhase >= 1.0f)
        driftPhase -= 1.0f;

    const float driftLfo = std::sin (SignalStages::twoPi * driftPhase);

    // Two delays of 20..46 us and 54..28 us, moving in opposite directions with the drift.
    const float microDelayIn = s.band3 + s.band4;
    // At 48 kHz, delay A spans about 0.96 to 2.21 samples and delay B about 2.59 to 1.34, so both
    // are fractional reads.
    const float delayASamples = ((driftLfo + 1.0f) * 1.3e-5f + 2.0e-5f) * s.fs;
    const float delayBSamples = ((driftLfo + 1.0f) * (-1.3e-5f) + 5.4e-5f) * s.fs;

    // Each sample is written before the read, so the taps count back from the newest sample.
    delayA[block.delayAWrite] = microDelayIn;
    const float tapA = SignalStages::readMicroDelay (delayA.data(), block.delayAWrite, delayASamples);
    delayB[block.delayBWrite] = microDelayIn;
    const float tapB = SignalStages::readMicroDelay (delayB.data(), block.delayBWrite, delayBSamples);
    // Write positions wrap through the mask rather than a comparison.
    block.delayAWrite = (block.delayAWrite + 1) & SignalStages::microDelayMask;
    block.delayBWrite = (block.delayBWrite + 1) & SignalStages::microDelayMask;

    const float allpassIn = s.band2 + 0.65f * s.band3;
    // sideAllpass is this one-sample allpass's only state, updated after the output is formed.
    const float allpassOut = sideAllpass - 0.61f * allpassIn;
    sideAllpass = allpassIn + 0.61f * allpassOut;

    s.colourResidueAddend = (0.024f * s.widthDrive) * colourDc;
    // The difference of the two opposite-moving taps, like each term here, is scaled by
    // widthDrive.
    s.microDelayAddend = (0.03f * s.widthDrive) * (tapA - tapB);
    s.allpassAddend = (0.028f * s.widthDrive) * (allpassOut - allpassIn);
}

/** The rainbow bloom: a decorrelated copy of the mid above 180 Hz from a slowly swirling allpass network,
    matched to the mid's level and held back on transients, low correlation and already-wide input. The
    network always runs; only the smoothed switch decides how much of it is heard.
*/
forcedinline void OrvaluneAudioProcessor::bloomSide (SampleContext& s) noexcept
{
    // Detectors.
    const float midPower = midPowerFollower.process (s.mid * s.mid);
    const float sidePower = sidePowerFollower.process (s.side * s.side);
    // Epsilons keep silence finite: with both powers zero the ratio is 1e-6/2e-6 = 0.5, so
    // sideRatioAmount ≈ 0.96 and the bloom stays nearly shut.
    const float ratio = std::sqrt (sidePower + 1e-12f) / (std::sqrt (midPower + 1e-12f) + 1e-6f);
    // A ratio of 0.06 maps to 0 and 0.52 to 1.
    const float sideRatioAmount = clamp01 ((ratio - 0.06f) / 0.46f);

    const float fast = fastMidFollower.process (std::abs (s.mid));
    const float slow = slowMidFollower.process (std::abs (s.mid));
    // A transient counts once the fast envelope exceeds the slow one by 8%, and the 0.018 floor
    // keeps quiet passages from exaggerating the measure.
    const float transientAmount = clamp01 ((fast - 1.08f * slow) / (slow + 0.018f));
    // A correlation of −0.1 maps to 0 and 0.45 to 1.
    const float correlationAmount = clamp01 ((correlation + 0.1f) / 0.55f);

    // The mid above 180 Hz, in three bands.
    const float a = s.mid - midCutA.process (s.mid);
    const float midHigh = a - midCutB.process (a);
    const float l750 = midLow750.process (midHigh);
    const float l3200 = midLow3200.process (midHigh);
    const float l9000 = midLow9000.process (midHigh);
    const float bloomLowIn = l750;
    const float bloomMidIn = l3200 - l750;
    // The high band also takes 28% of the content above 9 kHz.
    const float bloomHighIn = (l9000 - l3200) + 0.28f * (midHigh - l9000);

    // One slow oscillator moves the allpass coefficients.
    float phase = swirlPhase + 0.011f / s.fs;

    // At 0.011 Hz the swirl takes about 91 seconds per cycle.
    if (phase >= 1.0f)
        phase -= 1.0f;

    swirlPhase = phase;
    const float angle = phase * SignalStages::twoPi;
    const float ms = 0.012f * std::sin (angle);
    const float mc = 0.009f * std::cos (angle);

    auto chain = [this] (int firstState, float x, float g1, float g2, float g3) noexcept
    {
        // Each chain uses three consecutive states from firstState, and the six calls use states 0
        // to 17.
        auto* st = bloomAllpass.data() + firstState;
        x = processAllpassStage (st[0], g1, x);
        x = processAllpassStage (st[1], g2, x);
        return processAllpassStage (st[2], g3, x);
    };

    // Each band runs through two chains with differently signed coefficients, and their difference
    // is the decorrelated signal; the modulation moves the coefficients by at most 0.012.
    const float lowChainA = chain (0, bloomLowIn, 0.72f + ms, 0.55f, 0.31f + mc);
    const float lowChainB = chain (3, bloomLowIn, -0.62f - mc, -0.28f, 0.18f - ms);
    const float midChainA = chain (6, bloomMidIn, 0.68f - mc, 0.42f, 0.15f + ms);
    const float midChainB = chain (9, bloomMidIn, -0.7f + ms, -0.36f, 0.24f + mc);
    const float highChainA = chain (12, bloomHighIn, 0.52f + mc, 0.28f, -0.12f - ms);
    const float highChainB = chain (15, bloomHighIn, -0.58f - ms, -0.22f, 0.34f + mc);

    const float bloomSignal = 0.5f * (0.34f * (lowChainA - lowChainB) + 0.78f * (midChainA - midChainB)
                                      + 0.52f * (highChainA - highChainB));

    // Level match to the mid above 180 Hz, at most +18 dB.
    const float bloomPower = bloomPowerFollower.process (bloomSignal * bloomSignal);
    const float midHighPower = midHighPowerFollower.process (midHigh * midHigh);
    // The balance is the mid-high amplitude over the bloom amplitude.
    float bloomBalance = std::sqrt (midHighPower + 1e-12f) / (std::sqrt (bloomPower + 1e-12f) + 1e-6f);

    // The cap of 8 is 20·log10(8) ≈ 18 dB.
    if (bloomBalance > 8.0f)
        bloomBalance = 8.0f;

    // The gate is zero while the smoothed switch is off; after that it shrinks with wide input,
    // low correlation, transients and a closing guard.
    float gate = rainbowSmoothed * (0.12f + 0.18f * s.widthCurve);
    gate = gate * (1.0f - smoothStep (sideRatioAmount));
    gate = gate * smoothStep (correlationAmount);
    gate = gate * (1.0f - 0.58f * smoothStep (transientAmount));
    gate = gate * guardGain;

    s.bloomTerm = (bloomSignal * bloomBalance) * gate;
}

/** Mixes the side, makes the bass mono as the width rises, decodes to left and right, limits gently,
    saturates softly and measures the output's correlation.
*/
forcedinline void OrvaluneAudioProcessor::renderOutput (SampleContext& s, const BlockContext& block) noexcept
{
    float sideMixed = s.sideWidened + s.colourResidueAddend;
    sideMixed = sideMixed + s.microDelayAddend;
    sideMixed = sideMixed + s.allpassAddend;
    sideMixed = sideMixed + s.bloomTerm;
    // The side is trimmed by 1% per unit of widthCurve.
    sideMixed = (1.0f - 0.01f * s.widthCurve) * sideMixed;

    // Two 120 Hz high-pass sections in cascade leave the side above the bass.
    const float h1 = sideMixed - bassCutA.process (sideMixed);
    const float bassHigh = h1 - bassCutB.process (h1);
    // The side crossfades from the full side to its bass-cut version as the width rises, making
    // the low end mono.
    const float sideOut = sideMixed + (bassHigh - sideMixed) * smoothStep (s.widthPos);

    const float leftDecoded = s.mid + sideOut;
    const float rightDecoded = s.mid - sideOut;

    const float leftMagnitude = std::abs (leftDecoded);
    const float rightMagnitude = std::abs (rightDecoded);
    // The limiter follows the louder of the two channels.
    const float peak = outPeakFollower.process (rightMagnitude > leftMagnitude ? rightMagnitude : leftMagnitude);
    const float limiterGain = SignalStages::limiterGainFor (peak, s.widthCurve);

    const float outSatMix = 0.055f * s.widthCurve;
    s.leftFinal = SignalStages::softSaturate (limiterGain * leftDecoded, block.outSatNorm, outSatMix);
    s.rightFinal = SignalStages::softSaturate (limiterGain * rightDecoded, block.outSatNorm, outSatMix);

    // The meter measures the final output, after limiting and saturation.
    updateCorrelationMeter (s.leftFinal, s.rightFinal);
}

forcedinline void OrvaluneAudioProcessor::updateCorrelationMeter (float left, float right) noexcept
{
    const float k = corrCoef;
    // These are exponential averages over 240 ms of L², R² and L·R.
    corrLL = k * corrLL + ((1.0f - k) * left) * left;
    corrRR = k * corrRR + ((1.0f - k) * right) * right;
    corrLR = k * corrLR + ((1.0f - k) * left) * right;

    // Identical channels give c ≈ 1 and inverted ones ≈ −1; the clamp covers rounding.
    float c = corrLR / (std::sqrt (corrLL * corrRR) + 1e-12f);

    if (c > 1.0f)
        c = 1.0f;

    if (c < -1.0f)
        c = -1.0f;

    correlation = c;
    // A relaxed store is enough because the editor reads only this one value.
    uiCorrelation.store (c, std::memory_order_relaxed);
}

//==============================================================================
void OrvaluneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Writing starts at the block's beginning and trims it, so whatever it held before is gone.
    const auto state = apvts.copyState();

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);

    // A restored document just inside the limits can grow past them when written again (escaped
    // characters, the parameters it did not name, a value JUCE adds to a parameter's element). What is
    // saved must always read back, so such a state keeps just its parameters.
    if (StateDocument::parseBlob (destData.getData(), static_cast<int> (destData.getSize())) == nullptr)
    {
        // The new tree is empty and of the same type, so keepUnnamedParameters fills it with every
        // ranged parameter's current value.
        juce::ValueTree parametersOnly (state.getType());
        keepUnnamedParameters (parametersOnly);

        if (auto xml = parametersOnly.createXml())
            copyXmlToBinary (*xml, destData);
    }
}

void OrvaluneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateDocument::parseBlob (data, sizeInBytes);

    // An unreadable blob or a root of another type leaves the current state unchanged.
    if (xml == nullptr || ! StateDocument::isStateOfType (*xml, apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    // Parameters the document does not name are added with their current values before replacing
    // the state.
    keepUnnamedParameters (restored);
    apvts.replaceState (restored);
}

/** A restored document that does not name a parameter leaves that parameter as it is (JUCE's binding
    would reset it to its default), so such a parameter joins the tree with its current value.
*/
void OrvaluneAudioProcessor::keepUnnamedParameters (juce::ValueTree& restoredState) const
{
    for (auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        // Only direct children are searched for a matching "id", and parameters that are not
        // ranged are skipped.
        if (ranged == nullptr || restoredState.getChildWithProperty ("id", ranged->paramID).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ranged->paramID, nullptr);
        // The stored value is the real value, not the normalised one; for example, a normalised
        // width of 0.5 is stored as 50.
        child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        restoredState.appendChild (child, nullptr);
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host takes ownership of the new processor.
    return new OrvaluneAudioProcessor();
}
