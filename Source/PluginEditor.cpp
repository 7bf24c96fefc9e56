#include "PluginEditor.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
    // Palette.
    const juce::Colour panel { 0xffdccfb1 };

    // The knob pointer, in pixels from the knob's centre.
    constexpr float pointerInnerRadius = 3.0f;
    constexpr float pointerOuterRadius = 19.0f;
    constexpr float pointerThickness = 2.6f;
    const juce::Colour pointerColour { 0xf5e7ddc3 };

    // Where the toggle reacts: mask pixels at or below this alpha are only the rainbow's soft rim.
    constexpr juce::uint8 maskHitAlpha = 32;
    constexpr float litRainbowOpacity = 0.341f;

    constexpr int editorWidth = 750;
    constexpr int editorHeight = 500;
    constexpr int meterRefreshMs = 41;
    constexpr int knobDragPixelsForFullRange = 260;
    const juce::Rectangle<int> knobBounds { 194, 355, 74, 74 };
    const juce::Rectangle<int> meterArea { 505, 392, 227, 92 };   // lamp, caption and status word

    const juce::Colour faceFill { 0xffec6a19 };

    /** The lamp's reading of a correlation value. */
    struct MeterStatus
    {
        const char* word;
        juce::Colour colour;
    };

    MeterStatus meterStatusFor (float correlation) noexcept
    {
        // Both tests are "at least", so a value that is not a number fails them and reads as a risk.
        if (correlation >= 0.25f)
            return { "SAFE", juce::Colour (0xff43a15b) };

        if (correlation >= 0.0f)
            return { "CHECK", juce::Colour (0xffdeaa36) };

        return { "PHASE RISK", juce::Colour (0xffc33d33) };
    }

    /** Sine and cosine of one angle from a single evaluation, in single precision. */
    void sineAndCosine (float angle, float& sine, float& cosine) noexcept
    {
       #if defined (__APPLE__)
        __sincosf (angle, &sine, &cosine);
       #elif defined (__GLIBC__)
        sincosf (angle, &sine, &cosine);
       #else
        sine = std::sin (angle);
        cosine = std::cos (angle);
       #endif
    }

    /** Mask pixel under a point of an area the mask is stretched over, cut toward zero and kept inside. */
    int maskIndexFor (int position, int areaSize, int maskSize) noexcept
    {
        const auto index = (int) ((float) position * (float) maskSize / (float) areaSize);
        return juce::jlimit (0, maskSize - 1, index);
    }
}

//==============================================================================
OrvaluneLookAndFeel::OrvaluneLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, panel);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

OrvaluneLookAndFeel::~OrvaluneLookAndFeel() = default;

void OrvaluneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider&)
{
    // Only the pointer: the knob's face is the artwork, and every slider state looks the same.
    const auto centreX = (float) x + 0.5f * (float) width;
    const auto centreY = (float) y + 0.5f * (float) height;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Angle 0 points straight up and grows clockwise, since screen y grows downwards.
    float sine = 0.0f, cosine = 0.0f;
    sineAndCosine (angle, sine, cosine);

    const juce::Line<float> pointer { centreX + pointerInnerRadius * sine, centreY - pointerInnerRadius * cosine,
                                      centreX + pointerOuterRadius * sine, centreY - pointerOuterRadius * cosine };

    g.setColour (pointerColour);
    g.drawLine (pointer, pointerThickness);
}

//==============================================================================
RainbowSecretButton::RainbowSecretButton()
    : juce::Button ("Rainbow Bloom")
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    flashImage = juce::ImageCache::getFromMemory (BinaryData::RainbowFlash_png, BinaryData::RainbowFlash_pngSize);
}

RainbowSecretButton::RainbowSecretButton (juce::Image mask)
    : RainbowSecretButton()
{
    flashImage = std::move (mask);
}

RainbowSecretButton::~RainbowSecretButton() = default;

bool RainbowSecretButton::hitTest (int x, int y)
{
    if (x < 0 || y < 0 || x >= getWidth() || y >= getHeight())
        return false;

    if (! flashImage.isValid())
        return false;

    // The toggle only reacts where the rainbow mask, stretched over the button, is opaque.
    const auto maskX = maskIndexFor (x, getWidth(), flashImage.getWidth());
    const auto maskY = maskIndexFor (y, getHeight(), flashImage.getHeight());
    return flashImage.getPixelAt (maskX, maskY).getAlpha() > maskHitAlpha;
}

void RainbowSecretButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Hovering or pressing changes nothing on screen: only the toggle state lights the rainbow.
    if (! getToggleState())
        return;

    if (! flashImage.isValid())
        return;

    g.setOpacity (litRainbowOpacity);
    g.drawImage (flashImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

//==============================================================================
OrvaluneAudioProcessorEditor::OrvaluneAudioProcessorEditor (OrvaluneAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setLookAndFeel (&lookAndFeel);
    setResizable (false, false);
    setSize (editorWidth, editorHeight);   // lays out both controls at once, through resized()

    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::OrvaluneBackground_png,
                                                       BinaryData::OrvaluneBackground_pngSize);

    mainKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    mainKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    mainKnob.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    mainKnob.setDoubleClickReturnValue (true, 0.0);
    mainKnob.setMouseDragSensitivity (knobDragPixelsForFullRange);
    mainKnob.setTooltip ("Analog soundstage expansion");
    addAndMakeVisible (mainKnob);
    mainKnobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        audioProcessor.apvts, ParameterIDs::width, mainKnob);

    // Added after the knob, so it lies above it; its hit test lets every point off the rainbow through.
    addAndMakeVisible (rainbowButton);
    rainbowAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        audioProcessor.apvts, ParameterIDs::rainbow, rainbowButton);

    // Last, so the first tick finds everything in place.
    timerStartedMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (meterRefreshMs);
}

OrvaluneAudioProcessorEditor::~OrvaluneAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
void OrvaluneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (faceFill);

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(),
                     0, 0, backgroundImage.getWidth(), backgroundImage.getHeight(), false);

    // One reading decides the word and every colour of the lamp.
    const auto status = meterStatusFor (displayedCorrelation);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
    g.fillEllipse (juce::Rectangle<float> { 531.0f, 425.0f, 32.0f, 32.0f });

    g.setColour (status.colour.withMultipliedBrightness (1.2f));
    g.fillEllipse (juce::Rectangle<float> { 535.0f, 429.0f, 24.0f, 24.0f });

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x70));
    g.fillEllipse (juce::Rectangle<float> { 540.0f, 433.0f, 14.0f, 14.0f });

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::FontOptions (11.0f, juce::Font::bold)));
    g.drawText ("MONO COMPATIBILITY", juce::Rectangle<float> { 575.0f, 410.0f, 132.0f, 18.0f },
                juce::Justification::centredLeft, true);

    g.setColour (status.colour.brighter (0.25f));
    g.setFont (juce::Font (juce::FontOptions (17.0f, juce::Font::bold)));
    g.drawText (status.word, juce::Rectangle<float> { 575.0f, 430.0f, 132.0f, 26.0f },
                juce::Justification::centredLeft, true);
}

bool OrvaluneAudioProcessorEditor::holdBackEarlyFirstTick()
{
    if (timerStartedMs <= 0.0)
        return false;

    const auto remainingMs = (double) meterRefreshMs - (juce::Time::getMillisecondCounterHiRes() - timerStartedMs);

    if (remainingMs >= 1.0)
    {
        startTimer ((int) std::ceil (remainingMs));   // the rest of the first period, then the regular one
        return true;
    }

    timerStartedMs = 0.0;
    startTimer (meterRefreshMs);
    return false;
}

void OrvaluneAudioProcessorEditor::resized()
{
    mainKnob.setBounds (knobBounds);
    rainbowButton.setBounds (getLocalBounds());   // its own hit test decides where it reacts
}

void OrvaluneAudioProcessorEditor::timerCallback()
{
    if (holdBackEarlyFirstTick())
        return;

    // No smoothing or hold: the lamp shows the latest published value, repainted every tick.
    displayedCorrelation = audioProcessor.uiCorrelation.load (std::memory_order_relaxed);
    repaint (meterArea);
}
