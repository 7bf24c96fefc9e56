#include "EditorTestSupport.h"

#include "BinaryData.h"

#include <limits>
#include <thread>

using namespace EditorTestSupport;

namespace
{
    const juce::Point<int> knobCentre { 231, 392 };
    const juce::Point<int> onTheRainbow { 520, 120 };
    const juce::Point<int> belowTheRainbow { 480, 250 };

    //==============================================================================
    /** Records every area the editor asks to have repainted, and when it asked; it paints nothing itself. */
    class RepaintRecorder final : public juce::CachedComponentImage
    {
    public:
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { wholeComponentInvalidated = true; return true; }
        void releaseResources() override {}

        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            timesMs.push_back (juce::Time::getMillisecondCounterHiRes());
            return true;
        }

        void clear() { areas.clear(); timesMs.clear(); wholeComponentInvalidated = false; }

        std::vector<juce::Rectangle<int>> areas;
        std::vector<double> timesMs;   // on the clock the editor's timer is counted on
        bool wholeComponentInvalidated = false;
    };

    RepaintRecorder& recordRepaints (juce::Component& c)
    {
        auto* recorder = new RepaintRecorder();   // the component owns it
        c.setCachedComponentImage (recorder);
        recorder->clear();
        return *recorder;
    }

    /** What the first editor of a process loads (its fonts, the decoded artwork), kept loaded while this
        lives, so that an editor opened meanwhile takes a moment to construct.
    */
    struct LoadedEditorResources
    {
        LoadedEditorResources() { EditorHarness().open(); }

        juce::Image background = juce::ImageCache::getFromMemory (BinaryData::OrvaluneBackground_png,
                                                                  BinaryData::OrvaluneBackground_pngSize);
        juce::Image rainbow = juce::ImageCache::getFromMemory (BinaryData::RainbowFlash_png,
                                                               BinaryData::RainbowFlash_pngSize);
    };

    /** Runs the message loop until the editor's timer has ticked once. */
    ::testing::AssertionResult waitForTick (RepaintRecorder& recorder)
    {
        recorder.clear();

        if (pumpMessagesUntil ([&] { return ! recorder.areas.empty(); }))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the meter timer never ticked";
    }

    //==============================================================================
    struct LampStatus
    {
        const char* word;
        juce::uint32 argb;
    };

    const LampStatus safe { "SAFE", 0xff43a15b };
    const LampStatus check { "CHECK", 0xffdeaa36 };
    const LampStatus phaseRisk { "PHASE RISK", 0xffc33d33 };

    const juce::Rectangle<float> captionBox { 575.0f, 410.0f, 132.0f, 18.0f };
    const juce::Rectangle<float> statusBox { 575.0f, 430.0f, 132.0f, 26.0f };

    /** Checks the lamp's body, its highlighted centre and the status word of a rendered editor. */
    void expectLampShows (const juce::Image& window, const LampStatus& status)
    {
        SCOPED_TRACE (status.word);
        const auto body = juce::Colour (status.argb).withMultipliedBrightness (1.2f);

        // The highlight covers the centre, sitting one pixel higher than the body's middle.
        EXPECT_TRUE (pixelIs (window, { 547, 441 }, body.overlaidWith (juce::Colour (0x70ffffff)), 2));
        EXPECT_FALSE (pixelIs (window, { 547, 433 }, body, 4));
        EXPECT_TRUE (pixelIs (window, { 547, 447 }, body));
        EXPECT_TRUE (pixelIs (window, { 547, 450 }, body));

        const auto wordColour = juce::Colour (status.argb).brighter (0.25f);
        EXPECT_TRUE (textIsDrawn (window, status.word, statusBox, 17.0f, wordColour));

        for (const auto* other : { &safe, &check, &phaseRisk })
        {
            if (other == &status)
                continue;

            EXPECT_FALSE (textIsDrawn (window, other->word, statusBox, 17.0f, wordColour)) << other->word;
        }
    }
}

//==============================================================================
TEST (EditorWindow, OpensAtAFixedSizeWithOnlyItsTwoControls)
{
    EditorHarness harness;
    auto& editor = harness.open();

    EXPECT_EQ (editor.getLocalBounds(), juce::Rectangle<int> (0, 0, 750, 500));
    EXPECT_FALSE (editor.isResizable());

    // No resizer corner: the knob and, above it, the toggle are the only children.
    ASSERT_EQ (editor.getNumChildComponents(), 2);
    EXPECT_EQ (editor.getChildComponent (0), &harness.knob());
    EXPECT_EQ (editor.getChildComponent (1), &harness.toggle());

    EXPECT_EQ (harness.knob().getBounds(), juce::Rectangle<int> (194, 355, 74, 74));
    EXPECT_EQ (harness.toggle().getBounds(), juce::Rectangle<int> (0, 0, 750, 500));
}

TEST (EditorWindow, ControlsDrawWithTheEditorsLookAndFeel)
{
    EditorHarness harness;
    harness.open();

    EXPECT_NE (dynamic_cast<OrvaluneLookAndFeel*> (&harness.knob().getLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<OrvaluneLookAndFeel*> (&harness.toggle().getLookAndFeel()), nullptr);
}

TEST (EditorWindow, KnobIsATextlessRotaryDialOverTheWidthRange)
{
    EditorHarness harness;
    harness.open();
    auto& knob = harness.knob();

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.getTextBoxWidth(), 0);
    EXPECT_EQ (knob.getTextBoxHeight(), 0);

    const auto rotary = knob.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.7699115f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.7964592f);
    EXPECT_TRUE (rotary.stopAtEnd);

    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (knob.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (knob.getMouseDragSensitivity(), 260);
    EXPECT_EQ (knob.getTooltip(), "Analog soundstage expansion");

    EXPECT_DOUBLE_EQ (knob.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 100.0);
    EXPECT_FLOAT_EQ ((float) knob.getInterval(), 0.01f);
}

TEST (EditorWindow, KeyboardNavigationFindsNothingToFocus)
{
    EditorHarness harness;
    auto& editor = harness.open();

    EXPECT_FALSE (harness.toggle().getWantsKeyboardFocus());
    EXPECT_TRUE (editor.createKeyboardFocusTraverser()->getAllComponents (&editor).empty());
}

//==============================================================================
TEST (EditorParameters, AnEditorOpensShowingTheCurrentValues)
{
    struct Case { float width; bool rainbow; };

    for (const auto c : { Case { 0.0f, false }, Case { 37.5f, true }, Case { 100.0f, false }, Case { 0.01f, true } })
    {
        SCOPED_TRACE (juce::String (c.width) + (c.rainbow ? " with bloom" : " without bloom"));

        EditorHarness harness;
        harness.setParameter ("orvalune", c.width);
        harness.setParameter ("rainbow", c.rainbow ? 1.0f : 0.0f);
        harness.open();

        EXPECT_NEAR (harness.knob().getValue(), c.width, 1.0e-4);
        EXPECT_EQ (harness.toggle().getToggleState(), c.rainbow);
    }
}

TEST (EditorParameters, ControlsFollowTheHostOnTheMessageThread)
{
    EditorHarness harness;
    harness.open();

    harness.setParameter ("orvalune", 37.5f);
    harness.setParameter ("rainbow", 1.0f);
    EXPECT_NEAR (harness.knob().getValue(), 37.5, 1.0e-4);
    EXPECT_TRUE (harness.toggle().getToggleState());

    harness.setParameter ("rainbow", 0.0f);
    EXPECT_FALSE (harness.toggle().getToggleState());
}

TEST (EditorParameters, ControlsFollowTheHostFromAnotherThread)
{
    EditorHarness harness;
    harness.open();

    std::thread automation ([&]
    {
        harness.setParameter ("orvalune", 62.25f);
        harness.setParameter ("rainbow", 1.0f);
    });
    automation.join();

    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        return std::abs (harness.knob().getValue() - 62.25) < 1.0e-4 && harness.toggle().getToggleState();
    }));
}

//==============================================================================
TEST (EditorMouse, ADragThatStartsOnTheKnobTurnsIt)
{
    struct Case { float startWidth; juce::Point<int> movement; float expectedWidth; };

    const Case cases[] = {
        { 0.0f,   { 0, -130 },  50.0f },   // half of 260 pixels up
        { 0.0f,   { 130, 0 },   50.0f },   // or to the right
        { 0.0f,   { 65, -65 },  50.0f },   // or both
        { 0.0f,   { 0, -260 },  100.0f },
        { 0.0f,   { 0, -400 },  100.0f },  // stops at the end
        { 50.0f,  { 0, 130 },   0.0f },
        { 50.0f,  { -26, 0 },   40.0f },
        { 20.0f,  { 0, 100 },   0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.startWidth) + " moved by " + c.movement.toString());

        EditorHarness harness;
        harness.setParameter ("orvalune", c.startWidth);
        auto& editor = harness.open();

        auto* target = MouseDriver (editor).drag (knobCentre, knobCentre + c.movement);

        EXPECT_EQ (target, &harness.knob());
        EXPECT_NEAR (harness.knob().getValue(), c.expectedWidth, 1.0e-4);
        EXPECT_NEAR (harness.parameterValue ("orvalune"), c.expectedWidth, 1.0e-3);
        EXPECT_FLOAT_EQ (harness.parameterValue ("rainbow"), 0.0f);
    }
}

TEST (EditorMouse, DoubleClickOrAltClickReturnsTheKnobToZero)
{
    struct Case { const char* gesture; int modifiers; bool doubleClick; float expectedWidth; };

    const Case cases[] = {
        { "double-click",     juce::ModifierKeys::noModifiers, true,  0.0f },
        { "alt-click",        juce::ModifierKeys::altModifier, false, 0.0f },
        { "plain click",      juce::ModifierKeys::noModifiers, false, 60.0f },
        { "shift-click",      juce::ModifierKeys::shiftModifier, false, 60.0f },
        { "alt-shift-click",  juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier, false, 60.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);

        EditorHarness harness;
        harness.setParameter ("orvalune", 60.0f);
        auto& editor = harness.open();
        MouseDriver mouse (editor);

        auto* target = c.doubleClick ? mouse.doubleClick (knobCentre) : mouse.click (knobCentre, c.modifiers);

        EXPECT_EQ (target, &harness.knob());
        EXPECT_NEAR (harness.parameterValue ("orvalune"), c.expectedWidth, 1.0e-3);
    }
}

TEST (EditorMouse, AClickOnTheRainbowFlipsTheBloom)
{
    EditorHarness harness;
    auto& editor = harness.open();
    MouseDriver mouse (editor);

    for (const auto expected : { 1.0f, 0.0f, 1.0f })
    {
        EXPECT_EQ (mouse.click (onTheRainbow), &harness.toggle());
        EXPECT_FLOAT_EQ (harness.parameterValue ("rainbow"), expected);
        EXPECT_EQ (harness.toggle().getToggleState(), expected > 0.5f);
    }

    EXPECT_FLOAT_EQ (harness.parameterValue ("orvalune"), 0.0f);
}

TEST (EditorMouse, ClicksOffTheRainbowPassThroughTheToggle)
{
    EditorHarness harness;
    auto& editor = harness.open();
    MouseDriver mouse (editor);

    struct Case { juce::Point<int> at; juce::Component* expectedTarget; };

    for (const auto& c : { Case { belowTheRainbow, &editor }, Case { { 100, 100 }, &editor },
                           Case { knobCentre, &harness.knob() }, Case { { 749, 499 }, &editor } })
    {
        SCOPED_TRACE (c.at.toString());
        EXPECT_EQ (mouse.click (c.at), c.expectedTarget);
        EXPECT_FLOAT_EQ (harness.parameterValue ("rainbow"), 0.0f);
        EXPECT_FALSE (harness.toggle().getToggleState());
    }
}

TEST (EditorMouse, PointingHandShowsOnlyOverTheRainbow)
{
    EditorHarness harness;
    auto& editor = harness.open();

    EXPECT_EQ (editor.getComponentAt (onTheRainbow)->getMouseCursor(), juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (editor.getComponentAt (belowTheRainbow)->getMouseCursor(), juce::MouseCursor::NormalCursor);
    EXPECT_EQ (editor.getComponentAt (knobCentre)->getMouseCursor(), juce::MouseCursor::NormalCursor);
}

//==============================================================================
TEST (EditorPainting, KnobPointerFollowsTheValueAroundTheDial)
{
    struct Case { float width; float degreesClockwiseFromUp; };

    for (const auto c : { Case { 0.0f, 216.0f }, Case { 50.0f, 0.0f }, Case { 100.0f, 144.0f }, Case { 25.0f, 288.0f } })
    {
        SCOPED_TRACE (c.width);

        EditorHarness harness;
        harness.setParameter ("orvalune", c.width);
        harness.open();

        const auto ink = measureInk (render (harness.knob()));
        const auto expected = pointerMiddle ({ 37.0f, 37.0f }, c.degreesClockwiseFromUp);

        EXPECT_NEAR (ink.centroid.x, expected.x, 0.2f);
        EXPECT_NEAR (ink.centroid.y, expected.y, 0.2f);
        EXPECT_NEAR (ink.coveredPixels, pointerCoverage, pointerCoverage * 0.05f);
    }
}

TEST (EditorPainting, BloomLightsTheRainbowOnlyWhileOn)
{
    EditorHarness harness;
    auto& editor = harness.open();
    const auto dark = render (editor);

    harness.setParameter ("rainbow", 1.0f);   // as the host would
    const auto lit = render (editor);

    const auto glow = juce::Colours::white.withAlpha (0.341f);
    EXPECT_TRUE (pixelIs (lit, onTheRainbow, dark.getPixelAt (onTheRainbow.x, onTheRainbow.y).overlaidWith (glow), 3));
    EXPECT_TRUE (pixelIs (lit, belowTheRainbow, dark.getPixelAt (belowTheRainbow.x, belowTheRainbow.y), 0));
    EXPECT_TRUE (pixelIs (lit, { 10, 480 }, dark.getPixelAt (10, 480), 0));

    // A second editor opened while the bloom is on is lit from its first frame.
    harness.processor.editorBeingDeleted (harness.editor.get());
    harness.editor.reset();
    EXPECT_TRUE (imagesEqual (render (harness.open()), lit));
}

TEST (EditorPainting, BackgroundArtIsStretchedOverTheWholeWindow)
{
    EditorHarness harness;
    const auto window = render (harness.open());
    const auto art = juce::ImageCache::getFromMemory (BinaryData::OrvaluneBackground_png,
                                                      BinaryData::OrvaluneBackground_pngSize);
    ASSERT_TRUE (art.isValid());

    // Each window pixel shows the art near (x, y) * 1536 / 750: within the range of the pixels there.
    for (const auto p : { juce::Point<int> { 150, 150 }, { 240, 380 }, { 600, 100 }, { 720, 50 }, { 100, 450 },
                          { 5, 5 }, { 745, 495 } })
    {
        SCOPED_TRACE (p.toString());
        const auto source = (p.toFloat() * (1536.0f / 750.0f)).toInt();
        const auto shown = window.getPixelAt (p.x, p.y);

        const auto inRange = [&] (auto channel)
        {
            int lowest = 255, highest = 0;

            for (int y = source.y - 2; y <= source.y + 2; ++y)
                for (int x = source.x - 2; x <= source.x + 2; ++x)
                {
                    const auto value = (int) channel (art.getPixelAt (juce::jlimit (0, 1535, x), juce::jlimit (0, 1023, y)));
                    lowest = std::min (lowest, value);
                    highest = std::max (highest, value);
                }

            const auto value = (int) channel (shown);
            return lowest - 4 <= value && value <= highest + 4;
        };

        EXPECT_TRUE (inRange ([] (juce::Colour c) { return c.getRed(); }));
        EXPECT_TRUE (inRange ([] (juce::Colour c) { return c.getGreen(); }));
        EXPECT_TRUE (inRange ([] (juce::Colour c) { return c.getBlue(); }));
    }
}

TEST (EditorPainting, FillShowsWhereTheBackgroundDidNotDecode)
{
    EditorHarness harness;
    auto& editor = harness.open();
    EditorInspector::dropBackground (editor);

    const auto window = render (editor);
    const juce::Colour fill (0xffec6a19);

    for (const auto p : { juce::Point<int> { 0, 0 }, { 749, 0 }, { 100, 100 }, { 749, 499 }, { 570, 470 } })
        EXPECT_TRUE (pixelIs (window, p, fill, 0));

    // The lamp's shadow ring and the texts still go over it.
    EXPECT_TRUE (pixelIs (window, { 532, 441 }, fill.overlaidWith (juce::Colour (0x38000000)), 2));
    EXPECT_TRUE (textIsDrawn (window, "MONO COMPATIBILITY", captionBox, 11.0f, juce::Colours::white));
    expectLampShows (window, safe);
}

//==============================================================================
TEST (EditorMeter, ShowsSafeBeforeTheFirstTick)
{
    EditorHarness harness;
    harness.processor.uiCorrelation.store (-1.0f);
    auto& editor = harness.open();

    expectLampShows (render (editor), safe);
}

TEST (EditorMeter, EachTickShowsTheLatestCorrelation)
{
    struct Case { const char* name; float correlation; const LampStatus& status; };

    constexpr auto infinity = std::numeric_limits<float>::infinity();

    // One editor through all cases: every tick replaces the shown value, with no hold or hysteresis.
    const Case cases[] = {
        { "a quarter",             0.25f,                                   safe },
        { "just below a quarter",  std::nextafter (0.25f, 0.0f),            check },
        { "minus infinity",        -infinity,                               phaseRisk },
        { "zero",                  0.0f,                                    check },
        { "just below zero",       std::nextafter (0.0f, -1.0f),            phaseRisk },
        { "negative zero",         -0.0f,                                   check },
        { "not a number",          std::numeric_limits<float>::quiet_NaN(), phaseRisk },
        { "plus infinity",         infinity,                                safe },
        { "minus one",             -1.0f,                                   phaseRisk },
        { "one",                   1.0f,                                    safe },
    };

    EditorHarness harness;
    auto& editor = harness.open();
    auto& recorder = recordRepaints (editor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        harness.processor.uiCorrelation.store (c.correlation, std::memory_order_relaxed);
        ASSERT_TRUE (waitForTick (recorder));
        expectLampShows (render (editor), c.status);
    }
}

TEST (EditorMeter, PreparingAgainBringsBackSafeAtTheNextTick)
{
    EditorHarness harness;
    auto& editor = harness.open();
    auto& recorder = recordRepaints (editor);

    harness.processor.uiCorrelation.store (-0.5f);
    ASSERT_TRUE (waitForTick (recorder));
    expectLampShows (render (editor), phaseRisk);

    harness.processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (waitForTick (recorder));
    expectLampShows (render (editor), safe);
}

TEST (EditorMeter, FirstTickComesAWholePeriodAfterOpening)
{
    // Each wait below is measured from before the editor opens; with everything it loads loaded
    // already, the wait is nearly all the editor's own.
    const LoadedEditorResources loaded;

    // Opened at different moments after JUCE's timer thread last woke, so a first tick charged with
    // time from before the editor existed would show up.
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        SCOPED_TRACE (attempt);
        EditorHarness harness;
        pumpMessagesFor (5 + attempt * 17);

        // The editor counts its first period from the end of its constructor. A clock read before it
        // opens can only make the measured wait longer, however long opening takes on a busy machine.
        const auto beforeOpening = juce::Time::getMillisecondCounterHiRes();
        auto& editor = harness.open();
        auto& recorder = recordRepaints (editor);

        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! recorder.areas.empty(); }));
        EXPECT_GE (recorder.timesMs.front() - beforeOpening, 36.0);
    }
}

TEST (EditorMeter, ATickDeliveredEarlyWaitsForTheWholeFirstPeriod)
{
    // The tick must come inside the first period, which a stalled machine may not allow: an attempt
    // that cannot show its tick came within 39 ms of the timer's start shows nothing and is made again.
    const LoadedEditorResources loaded;
    constexpr int attempts = 100;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        EditorHarness harness;
        harness.processor.uiCorrelation.store (-1.0f);
        const auto beforeOpening = juce::Time::getMillisecondCounterHiRes();
        auto& editor = harness.open();

        EditorInspector::tick (editor);   // as JUCE's timer thread may deliver it, long before 41 ms

        if (juce::Time::getMillisecondCounterHiRes() - beforeOpening >= 39.0)
            continue;

        expectLampShows (render (editor), safe);

        auto& recorder = recordRepaints (editor);
        ASSERT_TRUE (waitForTick (recorder));
        expectLampShows (render (editor), phaseRisk);
        return;
    }

    FAIL() << "no tick could be delivered within 39 ms of opening in " << attempts << " attempts";
}

TEST (EditorMeter, EveryTickRepaintsTheMeterAreaOnly)
{
    const LoadedEditorResources loaded;
    EditorHarness harness;
    const auto beforeOpening = juce::Time::getMillisecondCounterHiRes();
    auto& editor = harness.open();
    auto& recorder = recordRepaints (editor);

    constexpr int ticks = 35;   // enough for a period 2 ms short to show
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.areas.size() >= ticks; }));

    // The value never changes here, and still every tick repaints the meter area and nothing else.
    EXPECT_FALSE (recorder.wholeComponentInvalidated);

    for (const auto& area : recorder.areas)
        EXPECT_EQ (area, juce::Rectangle<int> (505, 392, 227, 92));

    // About 24 ticks a second. JUCE's timer thread counts each period from the moment it saw the last
    // one end, which is never later than that tick's delivery: a late delivery shortens the gap to the
    // next one but takes nothing from the ticks' total. Counted from before the timer started, the ticks
    // therefore take at least their whole periods however busy the machine is; a few milliseconds are
    // left for the timer thread's own clock reading, which it may take just before the timer starts.
    EXPECT_GE (recorder.timesMs[ticks - 1] - beforeOpening, (ticks - 1) * 41 - 5.0);
}
