/*
 * Tests RainbowSecretButton, a toggle whose clickable area and drawing come from an alpha mask
 * image. Small helper masks set chosen pixels opaque, so each hit test shows which mask pixel a
 * point maps to. The tests cover default properties, toggling by mouse click through MouseDriver,
 * and hit testing by mask alpha with the mask stretched over the button. They also cover points
 * outside the bounds, a null mask, and painting, where the mask shows only while the toggle is on.
 * render, pixelIs, imagesEqual and MouseDriver come from EditorTestSupport.
 */
#include "EditorTestSupport.h"

using namespace EditorTestSupport;

namespace
{
    /** A white mask, transparent except for the listed pixels and their alphas. */
    juce::Image maskWith (int width, int height, std::initializer_list<std::pair<juce::Point<int>, juce::uint8>> pixels)
    {
        // Passing true clears the image to transparent before the listed pixels are set.
        juce::Image mask (juce::Image::ARGB, width, height, true);

        for (const auto& [at, alpha] : pixels)
            mask.setPixelAt (at.x, at.y, juce::Colours::white.withAlpha (alpha));

        return mask;
    }

    juce::Image opaqueMask (int width, int height)
    {
        juce::Image mask (juce::Image::ARGB, width, height, true);
        // Every pixel is opaque white, so every point inside the bounds hits.
        mask.clear (mask.getBounds(), juce::Colours::white);
        return mask;
    }

    /** The toggle at 40 by 20 pixels over a 4 by 4 mask whose top-left quarter is the rainbow. */
    std::unique_ptr<RainbowSecretButton> quarterMaskToggle (bool on)
    {
        // The top-left 2 by 2 pixels of the 4 by 4 mask are opaque. Stretched over 40 by 20, they
        // cover the top-left 20 by 10 pixels.
        auto mask = maskWith (4, 4, { { { 0, 0 }, 255 }, { { 1, 0 }, 255 }, { { 0, 1 }, 255 }, { { 1, 1 }, 255 } });
        auto toggle = std::make_unique<RainbowSecretButton> (mask);
        toggle->setBounds (0, 0, 40, 20);
        // The state is set without notifying listeners.
        toggle->setToggleState (on, juce::dontSendNotification);
        return toggle;
    }

    bool isTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    // The mask drawn at 34.1 % opacity: white at alpha 87.
    const juce::Colour litMask = juce::Colours::white.withAlpha ((juce::uint8) 87);
}

//==============================================================================
TEST (RainbowToggle, IsANamedMouseOnlySwitchThatStartsOff)
{
    // The default constructor uses the shipped mask, which the hit test further down also relies
    // on.
    RainbowSecretButton toggle;

    EXPECT_EQ (toggle.getName(), "Rainbow Bloom");
    EXPECT_EQ (toggle.getButtonText(), "Rainbow Bloom");
    EXPECT_TRUE (toggle.getClickingTogglesState());
    EXPECT_FALSE (toggle.getWantsKeyboardFocus());
    EXPECT_EQ (toggle.getMouseCursor(), juce::MouseCursor::PointingHandCursor);
    EXPECT_TRUE (toggle.getTooltip().isEmpty());
    EXPECT_FALSE (toggle.getToggleState());
}

TEST (RainbowToggle, EveryClickFlipsItsState)
{
    juce::Component window;
    window.setBounds (0, 0, 4, 4);
    window.setVisible (true);

    RainbowSecretButton toggle (opaqueMask (4, 4));
    toggle.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (toggle);

    MouseDriver mouse (window);

    for (const auto expected : { true, false, true })
    {
        // Clicks alternate the state on, off, on, starting from off. click returns the component
        // that took the click.
        EXPECT_EQ (mouse.click ({ 1, 1 }), &toggle);
        EXPECT_EQ (toggle.getToggleState(), expected);
    }
}

//==============================================================================
TEST (RainbowToggleHitTest, ReactsOnlyWhereTheMaskAlphaIsAbove32)
{
    // A point hits only where the alpha is strictly greater than 32.
    struct Case { juce::uint8 alpha; bool hit; };

    for (const auto c : { Case { 0, false }, Case { 1, false }, Case { 32, false }, Case { 33, true },
                          Case { 128, true }, Case { 255, true } })
    {
        SCOPED_TRACE ((int) c.alpha);

        RainbowSecretButton toggle (maskWith (3, 3, { { { 1, 1 }, c.alpha } }));
        toggle.setBounds (0, 0, 3, 3);

        EXPECT_EQ (toggle.hitTest (1, 1), c.hit);
        EXPECT_FALSE (toggle.hitTest (0, 1));   // the transparent neighbours never react
        EXPECT_FALSE (toggle.hitTest (1, 2));
    }
}

TEST (RainbowToggleHitTest, RefusesPointsOutsideItsBounds)
{
    RainbowSecretButton toggle (opaqueMask (8, 6));
    toggle.setBounds (0, 0, 8, 6);

    struct Case { int x, y; bool hit; };

    // A point hits only with x in 0 to 7 and y in 0 to 5; the far edges at 8 and 6 lie outside.
    for (const auto c : { Case { -1, 0, false }, Case { 0, -1, false }, Case { 8, 0, false }, Case { 0, 6, false },
                          Case { 8, 6, false }, Case { -1, -1, false }, Case { 0, 0, true }, Case { 7, 5, true } })
        EXPECT_EQ (toggle.hitTest (c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST (RainbowToggleHitTest, StretchesTheMaskOverTheButtonAndTruncates)
{
    struct Case
    {
        const char* name;
        juce::Point<int> maskSize, buttonSize, opaquePixel, point;
        bool hit;
    };

    // The mask pixel is the point times the mask size over the button size, cut toward zero. For
    // example, (520, 120) gives 520*1536/750 = 1064.96 and 120*1024/500 = 245.76, so it reads
    // pixel (1064, 245). In the wide case, (3, 3) gives 7.5 and 0.75, so it reads pixel (7, 0).
    const Case cases[] = {
        // The editor's size over the shipped mask's: (749, 499) reads pixel (1533, 1021), cut toward zero.
        { "last point reads its pixel",     { 1536, 1024 }, { 750, 500 }, { 1533, 1021 }, { 749, 499 }, true },
        { "not the next column",            { 1536, 1024 }, { 750, 500 }, { 1534, 1021 }, { 749, 499 }, false },
        { "not the next row",               { 1536, 1024 }, { 750, 500 }, { 1533, 1022 }, { 749, 499 }, false },
        { "origin reads the first pixel",   { 1536, 1024 }, { 750, 500 }, { 0, 0 },       { 0, 0 },     true },
        { "origin misses the second pixel", { 1536, 1024 }, { 750, 500 }, { 1, 1 },       { 0, 0 },     false },
        { "window (520, 120)",              { 1536, 1024 }, { 750, 500 }, { 1064, 245 },  { 520, 120 }, true },

        // Each axis has its own scale: a 2 by 2 mask over 40 by 10 pixels.
        { "top right quarter, inside",      { 2, 2 }, { 40, 10 }, { 1, 0 }, { 30, 2 },  true },
        { "top right quarter, first column", { 2, 2 }, { 40, 10 }, { 1, 0 }, { 20, 4 }, true },
        { "top right quarter, last left",   { 2, 2 }, { 40, 10 }, { 1, 0 }, { 19, 4 },  false },
        { "top right quarter, first below", { 2, 2 }, { 40, 10 }, { 1, 0 }, { 30, 5 },  false },

        // A mask smaller than the button in one axis and larger in the other.
        { "wide mask, narrow button",       { 10, 1 }, { 4, 4 }, { 7, 0 }, { 3, 3 },  true },
        { "wide mask, neighbour",           { 10, 1 }, { 4, 4 }, { 8, 0 }, { 3, 3 },  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Only one pixel is opaque, so each hit or miss shows which pixel the point reads.
        RainbowSecretButton toggle (maskWith (c.maskSize.x, c.maskSize.y, { { c.opaquePixel, 255 } }));
        // A Rectangle built from a width and height alone sits at the origin.
        toggle.setBounds (juce::Rectangle<int> (c.buttonSize.x, c.buttonSize.y));

        EXPECT_EQ (toggle.hitTest (c.point.x, c.point.y), c.hit);
    }
}

TEST (RainbowToggleHitTest, ShippedMaskReactsOnTheRainbowOnly)
{
    RainbowSecretButton toggle;
    toggle.setBounds (0, 0, 750, 500);

    struct Case { int x, y; bool hit; };

    // Only (520, 120) lies on the rainbow; the other three points, including the corner, miss.
    for (const auto c : { Case { 520, 120, true }, Case { 480, 250, false }, Case { 231, 392, false },
                          Case { 0, 0, false } })
        EXPECT_EQ (toggle.hitTest (c.x, c.y), c.hit) << c.x << ", " << c.y;
}

TEST (RainbowToggleHitTest, NullMaskIsNeverHitNorDrawn)
{
    // With an empty image, no point hits, even inside the bounds, and nothing is painted.
    RainbowSecretButton toggle { juce::Image() };
    toggle.setBounds (0, 0, 20, 10);
    toggle.setToggleState (true, juce::dontSendNotification);

    // The loop also covers one pixel beyond each edge.
    for (int y = -1; y <= 10; ++y)
        for (int x = -1; x <= 20; ++x)
            EXPECT_FALSE (toggle.hitTest (x, y)) << x << ", " << y;

    EXPECT_TRUE (isTransparent (render (toggle)));
}

//==============================================================================
TEST (RainbowTogglePainting, LightsTheMaskOnlyWhileOnWhateverTheMouseDoes)
{
    for (const auto on : { false, true })
    {
        // The mouse state must not change the painting; only the toggle state does.
        for (const auto state : { juce::Button::buttonNormal, juce::Button::buttonOver, juce::Button::buttonDown })
        {
            SCOPED_TRACE (juce::String (on ? "on, " : "off, ") + juce::String ((int) state));

            auto toggle = quarterMaskToggle (on);
            // setState forces the button's visual state without sending mouse events.
            toggle->setState (state);
            const auto image = render (*toggle);

            if (! on)
            {
                EXPECT_TRUE (isTransparent (image));
                continue;
            }

            // Each mask pixel stretched to 10 across and 5 down; the quarter's soft edge is left out.
            for (const auto p : { juce::Point<int> { 2, 2 }, { 14, 2 }, { 2, 6 }, { 10, 5 } })
                EXPECT_TRUE (pixelIs (image, p, litMask, 2));

            // Points outside the lit 20 by 10 quarter must stay fully transparent. For example,
            // (26, 5) reads mask column 2.
            for (const auto p : { juce::Point<int> { 37, 2 }, { 2, 17 }, { 37, 17 }, { 26, 5 }, { 10, 14 } })
                EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
        }
    }
}

TEST (RainbowTogglePainting, DrawsTheMasksOwnColoursWhateverTheContextColour)
{
    // The reference is painted through render, with no colour set on the context.
    const auto reference = render (*quarterMaskToggle (true));

    for (const auto colour : { juce::Colours::red, juce::Colours::transparentBlack, juce::Colour (0x80203040) })
    {
        SCOPED_TRACE (colour.toDisplayString (true));

        auto toggle = quarterMaskToggle (true);
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        // Setting a colour on the context before painting must not change the result, so the
        // button draws with the mask's own pixels.
        g.setColour (colour);
        // Passing true ignores the component's alpha level while painting.
        toggle->paintEntireComponent (g, true);

        EXPECT_TRUE (imagesEqual (image, reference));
    }
}
