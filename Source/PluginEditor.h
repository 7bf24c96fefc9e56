#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginProcessor.h"

#include <memory>

//==============================================================================
/** The editor's look: JUCE's V4 look with the rotary knob reduced to a single pointer line, so the
    knob's face is whatever the artwork paints beneath it.
*/
class OrvaluneLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    OrvaluneLookAndFeel();
    ~OrvaluneLookAndFeel() override;

    //==============================================================================
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaluneLookAndFeel)
};

//==============================================================================
/** The hidden bloom switch. It lies over the whole window but only takes the mouse where the rainbow
    mask is opaque, and lights the rainbow while it is on.
*/
class RainbowSecretButton final : public juce::Button
{
public:
    /** Uses the rainbow mask embedded in the plug-in. */
    RainbowSecretButton();

    /** The same toggle over another mask; a null image gives a toggle that is never hit or drawn. */
    explicit RainbowSecretButton (juce::Image mask);

    ~RainbowSecretButton() override;

    //==============================================================================
    bool hitTest (int x, int y) override;

    //==============================================================================
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image flashImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RainbowSecretButton)
};

//==============================================================================
/** The plug-in window: painted artwork, the width knob, the hidden rainbow toggle and the
    mono-compatibility lamp, refreshed from the processor's published output correlation.
*/
class OrvaluneAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                           private juce::Timer
{
public:
    explicit OrvaluneAudioProcessorEditor (OrvaluneAudioProcessor&);
    ~OrvaluneAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    //==============================================================================
    void timerCallback() override;
    bool holdBackEarlyFirstTick();

    // The look-and-feel comes before the controls that draw with it, and each attachment after the
    // control it binds, so everything is destroyed before what it depends on.
    OrvaluneAudioProcessor& audioProcessor;
    OrvaluneLookAndFeel lookAndFeel;
    juce::Slider mainKnob;
    RainbowSecretButton rainbowButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mainKnobAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> rainbowAttachment;
    juce::Image backgroundImage;
    float displayedCorrelation = 1.0f;

    // JUCE's timer thread charges a newly started timer with the time since the thread last woke, so
    // its first tick can come almost at once; the editor holds that tick back to a whole period.
    double timerStartedMs = 0.0;

    friend struct EditorInspector;   // lets the tests reach the controls, the artwork and the timer

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaluneAudioProcessorEditor)
};
