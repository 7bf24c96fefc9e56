#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SignalPrimitives.h"
#include "SignalStages.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ParameterIDs
{
    inline constexpr auto width = "orvalune";
    inline constexpr auto rainbow = "rainbow";
}

/** Text of a width value: one decimal place and a percent sign, never shortened. */
juce::String widthStringFromValue (float value, int maximumStringLength);

/** Width typed as text: only digits and points are kept, then read as a number. */
float widthValueFromString (const juce::String& text);

//==============================================================================
/** The stereo widener: mid/side split, five-band side widening under a correlation guard, analog
    colouring, the optional rainbow bloom, bass mono, a gentle limiter and soft saturation.
*/
class OrvaluneAudioProcessor final : public juce::AudioProcessor
{
public:
    OrvaluneAudioProcessor();
    ~OrvaluneAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;

private:
    /** The values one sample carries from stage to stage. */
    struct SampleContext
    {
        float fs = 0.0f;
        float mid = 0.0f, side = 0.0f;
        float widthPos = 0.0f, widthCurve = 0.0f;
        float band0 = 0.0f, band1 = 0.0f, band2 = 0.0f, band3 = 0.0f, band4 = 0.0f;
        float widthDrive = 0.0f;
        float sideWidened = 0.0f;

        // The three colour addends, each already scaled by the width drive.
        float colourResidueAddend = 0.0f, microDelayAddend = 0.0f, allpassAddend = 0.0f;

        float bloomTerm = 0.0f;
        float leftFinal = 0.0f, rightFinal = 0.0f;
    };

    /** Constants of one block, and the micro-delay write positions worked on during it. */
    struct BlockContext
    {
        float colourSatOffset = 0.0f;
        float colourSatNorm = 0.0f;
        float outSatNorm = 0.0f;
        std::uint64_t delayAWrite = 0;
        std::uint64_t delayBWrite = 0;
    };

    void readParameterTargets() noexcept;
    void processSample (SampleContext&, BlockContext&) noexcept;
    void widenSide (SampleContext&) noexcept;
    void colourSide (SampleContext&, BlockContext&) noexcept;
    void bloomSide (SampleContext&) noexcept;
    void renderOutput (SampleContext&, const BlockContext&) noexcept;
    void updateCorrelationMeter (float left, float right) noexcept;
    void keepUnnamedParameters (juce::ValueTree& restoredState) const;

    //==============================================================================
    // Signal-path state, in the order the path was designed around.
    double currentSampleRate = 44100.0;
    OnePole sideLow120, sideLow350, sideLow2k, sideLow8k;
    OnePole bassCutA, bassCutB;
    OnePole midCutA, midCutB;
    OnePole midLow750, midLow3200, midLow9000;
    DcBlocker colourDcBlock;
    Follower levelFollower, outPeakFollower;
    Follower midPowerFollower, sidePowerFollower, midHighPowerFollower, bloomPowerFollower;
    Follower fastMidFollower, slowMidFollower;
    std::array<float, SignalStages::microDelaySize> delayA {};
    std::uint64_t delayAWrite = 0;
    std::array<float, SignalStages::microDelaySize> delayB {};
    std::uint64_t delayBWrite = 0;
    float sideAllpass = 0.0f;
    std::array<float, 18> bloomAllpass {};
    float widthTarget = 0.0f;
    float rainbowTarget = 0.0f;

public:
    /** Left/right correlation of the output, -1..1, published after every sample for the editor's lamp. */
    std::atomic<float> uiCorrelation { 1.0f };

private:
    float widthSmoothed = 0.0f;
    float rainbowSmoothed = 0.0f;
    float driftPhase = 0.0f;
    float swirlPhase = 0.0f;
    float corrLL = 1e-9f;
    float corrRR = 1e-9f;
    float corrLR = 0.0f;
    float correlation = 1.0f;
    float guardGain = 1.0f;
    float corrCoef = 0.999f;
    float widthSmoothCoef = 0.999f;
    float rainbowSmoothCoef = 0.999f;
    float guardFallCoef = 0.999f;
    float guardRiseCoef = 0.999f;

    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* rainbowParam = nullptr;

    friend struct ProcessorInspector;   // lets the tests look at the signal-path state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaluneAudioProcessor)
};
