/*
 * Checks the knob's look-and-feel by drawing straight into images and measuring the ink, not by
 * reading the code. drawPointer asks a fresh OrvaluneLookAndFeel to paint one rotary slider.
 * expectPointerAt then compares the ink's centroid and covered pixel count with pointerMiddle and
 * pointerCoverage from the shared support helpers. The tests cover how position maps to angle, the
 * pointer's exact pixels, centring on odd or empty areas, equal start and end angles, and
 * independence from slider state. A last test checks which colour ids differ from a stock
 * LookAndFeel_V4.
 */
#include "EditorTestSupport.h"

using namespace EditorTestSupport;

namespace
{
    // The width knob's dial: 216 degrees clockwise from straight up round to 504 (144 on the dial).
    constexpr float knobStart = 3.7699115f;
    // The sweep is 504 - 216 = 288 degrees, so each quarter of the position turns the pointer 72
    // degrees.
    constexpr float knobEnd = 8.7964592f;

    // The image is created cleared to transparent, so any ink measured afterwards came from this
    // one drawRotarySlider call. The slider is a default one and only passed along; its colours
    // and state are never set here.
    juce::Image drawPointer (juce::Rectangle<int> area, float position, float start = knobStart, float end = knobEnd,
                             juce::Point<int> imageSize = { 74, 74 })
    {
        OrvaluneLookAndFeel lookAndFeel;
        juce::Slider slider;
        juce::Image image (juce::Image::ARGB, imageSize.x, imageSize.y, true);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      position, start, end, slider);
        return image;
    }

    // The centroid must sit within 0.15 pixels of the line's midpoint at that angle. The coverage
    // tolerance is 4%, so a second shape such as a dial body would push the count outside it.
    void expectPointerAt (const juce::Image& image, juce::Point<float> centre, float degreesClockwiseFromUp)
    {
        const auto ink = measureInk (image);
        const auto expected = pointerMiddle (centre, degreesClockwiseFromUp);

        EXPECT_NEAR (ink.centroid.x, expected.x, 0.15f);
        EXPECT_NEAR (ink.centroid.y, expected.y, 0.15f);
        EXPECT_NEAR (ink.coveredPixels, pointerCoverage, pointerCoverage * 0.04f);   // one line, nothing else
    }
}

//==============================================================================
TEST (LookAndFeelPointer, TurnsClockwiseThroughTheTopWithoutClamping)
{
    struct Case { float position; float degreesClockwiseFromUp; };

    // Angle is 216 + 288 * position, taken modulo 360. For example, 0.75 gives 216 + 216 = 432,
    // which is 72. Both 1.125 (216 + 324 = 540) and -0.125 (216 - 36) land on 180.
    const Case cases[] = {
        { 0.0f,    216.0f },   // lower left
        { 0.25f,   288.0f },
        { 0.5f,    0.0f },     // straight up
        { 0.75f,   72.0f },
        { 1.0f,    144.0f },   // lower right
        { 1.125f,  180.0f },   // past the end angle: the position is not clamped
        { -0.125f, 180.0f },   // back past the start angle
    };

    for (const auto c : cases)
    {
        SCOPED_TRACE (c.position);
        expectPointerAt (drawPointer ({ 0, 0, 74, 74 }, c.position), { 37.0f, 37.0f }, c.degreesClockwiseFromUp);
    }
}

TEST (LookAndFeelPointer, StraightUpRunsFromThreeToNineteenPixelsOut)
{
    const auto image = drawPointer ({ 0, 0, 74, 74 }, 0.5f);
    const juce::Colour pointerColour (0xf5e7ddc3);

    // From (37, 34) to (37, 18), 2.6 pixels wide: columns 36 and 37 fully covered, 35 and 38 by 0.3.
    for (int y = 18; y < 34; ++y)
    {
        SCOPED_TRACE (y);
        EXPECT_TRUE (pixelIs (image, { 36, y }, pointerColour, 2));
        EXPECT_TRUE (pixelIs (image, { 37, y }, pointerColour, 2));
        // 245 is the alpha of the pointer colour 0xf5e7ddc3, so a column covered by 0.3 should
        // hold about 73.5.
        EXPECT_NEAR (image.getPixelAt (35, y).getAlpha(), 0.3f * 245.0f, 10.0f);
        EXPECT_NEAR (image.getPixelAt (35, y).getAlpha(), image.getPixelAt (38, y).getAlpha(), 1);
        EXPECT_EQ (image.getPixelAt (34, y).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (39, y).getAlpha(), 0);
    }

    for (const auto y : { 17, 34, 36 })   // beyond the outer end, beyond the inner end, the centre
        for (int x = 34; x <= 39; ++x)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (LookAndFeelPointer, CentresOnTheDrawingAreaWithoutSnapping)
{
    struct Case { juce::Rectangle<int> area; juce::Point<float> centre; };

    // The expected centre is the area's centre: {10, 20, 50, 30} gives (10 + 25, 20 + 15) = (35,
    // 35). The 80 by 80 image leaves room for the pointer of an area that is offset or empty.
    const Case cases[] = {
        { { 0, 0, 74, 74 },  { 37.0f, 37.0f } },
        { { 0, 0, 75, 75 },  { 37.5f, 37.5f } },   // odd sizes put the centre on a half pixel
        { { 0, 0, 75, 74 },  { 37.5f, 37.0f } },
        { { 40, 40, 0, 0 },  { 40.0f, 40.0f } },   // an empty area still gets the whole pointer
        { { 10, 20, 50, 30 }, { 35.0f, 35.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.area.toString());
        expectPointerAt (drawPointer (c.area, 0.5f, knobStart, knobEnd, { 80, 80 }), c.centre, 0.0f);
        expectPointerAt (drawPointer (c.area, 0.0f, knobStart, knobEnd, { 80, 80 }), c.centre, 216.0f);
    }
}

TEST (LookAndFeelPointer, EqualAnglesHoldThePointerAtTheStart)
{
    const auto start = juce::degreesToRadians (60.0f);

    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (position);
        // With start equal to end, 216 + 288 * position no longer applies: every position yields
        // the start angle, 60 degrees.
        expectPointerAt (drawPointer ({ 0, 0, 74, 74 }, position, start, start), { 37.0f, 37.0f }, 60.0f);
    }
}

TEST (LookAndFeelPointer, EverySliderStateDrawsTheSamePointer)
{
    OrvaluneLookAndFeel lookAndFeel;

    const auto renderKnob = [&] (const std::function<void (juce::Slider&)>& changeState)
    {
        // The slider is set up like the editor's knob, with the same style, angles, range and
        // size, so only the state changed by changeState differs between renders.
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setRotaryParameters (knobStart, knobEnd, true);
        knob.setRange (0.0, 100.0, 0.01);
        knob.setValue (30.0);
        knob.setBounds (0, 0, 74, 74);
        changeState (knob);

        return render (knob);
    };

    const auto normal = renderKnob ([] (juce::Slider&) {});
    // A value of 30 in 0 to 100 is position 0.3: 216 + 86.4 = 302.4 degrees. Subtracting 360 gives
    // -57.6, the same direction.
    expectPointerAt (normal, { 37.0f, 37.0f }, 216.0f + 0.3f * 288.0f - 360.0f);

    struct Case { const char* state; std::function<void (juce::Slider&)> apply; };

    const Case cases[] = {
        { "disabled", [] (juce::Slider& s) { s.setEnabled (false); } },
        { "own colours", [] (juce::Slider& s)
            {
                s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
                s.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::blue);
                s.setColour (juce::Slider::thumbColourId, juce::Colours::green);
            } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        // Comparing whole images, not only the centroid, shows that enabled state and the slider's
        // own colours leave the drawing untouched.
        EXPECT_TRUE (imagesEqual (renderKnob (c.apply), normal));
    }
}

//==============================================================================
TEST (LookAndFeelColours, OnlyTheTextBoxTextAndOutlineChange)
{
    const OrvaluneLookAndFeel ours;
    const juce::LookAndFeel_V4 stock;

    EXPECT_EQ (ours.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffdccfb1));
    EXPECT_EQ (ours.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));

    for (const auto id : { juce::Slider::textBoxBackgroundColourId, juce::Slider::textBoxHighlightColourId,
                           juce::Slider::rotarySliderFillColourId, juce::Slider::rotarySliderOutlineColourId,
                           juce::Slider::thumbColourId, juce::Slider::backgroundColourId, juce::Slider::trackColourId })
        EXPECT_EQ (ours.findColour (id), stock.findColour (id)) << juce::String::toHexString (id);

    // The casts are needed because these ids come from different classes' enums, which could not
    // share one initializer list otherwise.
    for (const auto id : { (int) juce::ResizableWindow::backgroundColourId, (int) juce::TextButton::buttonColourId,
                           (int) juce::Label::textColourId, (int) juce::PopupMenu::backgroundColourId })
        EXPECT_EQ (ours.findColour (id), stock.findColour (id)) << juce::String::toHexString (id);
}
