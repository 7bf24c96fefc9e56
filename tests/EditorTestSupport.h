#pragma once

#include <gtest/gtest.h>

#include "PluginEditor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// JUCE's own Linux plug-in clients drive the message queue through this; so do the tests.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** The tests' window into the editor's private members. */
struct EditorInspector
{
    using E = OrvaluneAudioProcessorEditor;

    static juce::Slider& knob (E& e) { return e.mainKnob; }
    static RainbowSecretButton& toggle (E& e) { return e.rainbowButton; }
    static void dropBackground (E& e) { e.backgroundImage = {}; }
    static void tick (E& e) { e.timerCallback(); }
};

namespace EditorTestSupport
{
    //==============================================================================
    /** Runs the message loop, as a host's message thread would, until done() or the timeout. The
        timeout only ends a wait for something that never comes; a busy machine may take long to get
        there, so it is generous and no test reads anything into how much of it was used.
    */
    inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    inline void pumpMessagesFor (int milliseconds)
    {
        pumpMessagesUntil ([] { return false; }, milliseconds);
    }

    //==============================================================================
    /** Everything a component paints, children included, at one image pixel per component pixel. */
    inline juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    inline bool coloursMatch (juce::Colour a, juce::Colour b, int tolerance)
    {
        const auto near = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) <= tolerance; };
        return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed())
            && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
    }

    inline ::testing::AssertionResult pixelIs (const juce::Image& image, juce::Point<int> at,
                                               juce::Colour expected, int tolerance = 1)
    {
        const auto actual = image.getPixelAt (at.x, at.y);

        if (coloursMatch (actual, expected, tolerance))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel " << at.toString() << " is " << actual.toDisplayString (true)
                                             << ", expected " << expected.toDisplayString (true);
    }

    inline ::testing::AssertionResult imagesEqual (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return ::testing::AssertionFailure() << "sizes differ";

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << ")";

        return ::testing::AssertionSuccess();
    }

    //==============================================================================
    /** The pixels a text covers completely when drawn bold in a box, as the editor draws its texts. */
    inline std::vector<juce::Point<int>> solidPixelsOfText (const juce::String& text, juce::Rectangle<float> box,
                                                             float fontHeight)
    {
        const auto area = box.getSmallestIntegerContainer();
        juce::Image ink (juce::Image::ARGB, area.getRight(), area.getBottom(), true);

        {
            juce::Graphics g (ink);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (juce::FontOptions (fontHeight, juce::Font::bold)));
            g.drawText (text, box, juce::Justification::centredLeft, true);
        }

        std::vector<juce::Point<int>> solid;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (ink.getPixelAt (x, y).getAlpha() == 255)
                    solid.push_back ({ x, y });

        return solid;
    }

    /** True when every pixel the text would cover completely shows the text's colour. */
    inline ::testing::AssertionResult textIsDrawn (const juce::Image& image, const juce::String& text,
                                                   juce::Rectangle<float> box, float fontHeight, juce::Colour colour)
    {
        const auto solid = solidPixelsOfText (text, box, fontHeight);

        if (solid.empty())
            return ::testing::AssertionFailure() << "\"" << text << "\" covers no pixel completely";

        for (auto p : solid)
            if (! coloursMatch (image.getPixelAt (p.x, p.y), colour, 2))
                return ::testing::AssertionFailure() << "\"" << text << "\" is not drawn in " << colour.toDisplayString (true)
                                                     << ": pixel " << p.toString() << " is "
                                                     << image.getPixelAt (p.x, p.y).toDisplayString (true);

        return ::testing::AssertionSuccess();
    }

    //==============================================================================
    /** The knob pointer as drawn: its coverage-weighted centre and its total coverage in pixels. */
    struct InkMeasure
    {
        juce::Point<float> centroid;
        float coveredPixels = 0.0f;
    };

    inline InkMeasure measureInk (const juce::Image& image)
    {
        double sumX = 0.0, sumY = 0.0, mass = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto alpha = image.getPixelAt (x, y).getAlpha() / 255.0;
                sumX += alpha * (x + 0.5);
                sumY += alpha * (y + 0.5);
                mass += alpha;
            }
        }

        if (mass <= 0.0)
            return {};

        return { { (float) (sumX / mass), (float) (sumY / mass) }, (float) mass };
    }

    /** Middle of the pointer line (3 to 19 pixels out) for a dial angle, clockwise from straight up. */
    inline juce::Point<float> pointerMiddle (juce::Point<float> centre, float degreesClockwiseFromUp)
    {
        const auto radians = juce::degreesToRadians (degreesClockwiseFromUp);
        return centre + juce::Point<float> (std::sin (radians), -std::cos (radians)) * 11.0f;
    }

    // A 16 by 2.6 pixel line in a colour of alpha 245.
    constexpr float pointerCoverage = 16.0f * 2.6f * 245.0f / 255.0f;

    //==============================================================================
    /** A processor with its editor open, closed the way a host closes it. */
    class EditorHarness
    {
    public:
        EditorHarness() = default;

        ~EditorHarness()
        {
            if (editor != nullptr)
                processor.editorBeingDeleted (editor.get());
        }

        OrvaluneAudioProcessorEditor& open()
        {
            editor.reset (dynamic_cast<OrvaluneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
            editor->setVisible (true);   // lets JUCE find components under a point, as in a shown window
            return *editor;
        }

        /** Sets a parameter the way a host does, in its own units. */
        void setParameter (const juce::String& id, float value)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        float parameterValue (const juce::String& id) const
        {
            return processor.apvts.getRawParameterValue (id)->load();
        }

        juce::Slider& knob() { return EditorInspector::knob (*editor); }
        RainbowSecretButton& toggle() { return EditorInspector::toggle (*editor); }

        OrvaluneAudioProcessor processor;
        std::unique_ptr<OrvaluneAudioProcessorEditor> editor;
    };

    //==============================================================================
    /** Presses, drags and releases the mouse over a component tree the way JUCE's mouse source does: the
        component under the press is found through JUCE's hit testing and gets every event of the gesture.
    */
    class MouseDriver
    {
    public:
        explicit MouseDriver (juce::Component& rootToUse) : root (rootToUse) {}

        juce::Component* click (juce::Point<int> at, int extraModifiers = juce::ModifierKeys::noModifiers)
        {
            return gesture ({ at }, extraModifiers, 1);
        }

        juce::Component* doubleClick (juce::Point<int> at)
        {
            auto* target = gesture ({ at }, 0, 1);

            if (target != nullptr)
            {
                gesture ({ at }, 0, 2);
                target->mouseDoubleClick (eventFor (*target, at, at, modsFor (0), 2, false));
            }

            return target;
        }

        /** Presses at the first point, moves through the others and releases at the last. */
        juce::Component* drag (juce::Point<int> from, juce::Point<int> to, int steps = 8)
        {
            std::vector<juce::Point<int>> path;

            for (int i = 0; i <= steps; ++i)
                path.push_back (from + (to - from) * i / steps);

            return gesture (path, 0, 1);
        }

    private:
        static juce::ModifierKeys modsFor (int extraModifiers)
        {
            return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extraModifiers);
        }

        juce::MouseEvent eventFor (juce::Component& target, juce::Point<int> at, juce::Point<int> downAt,
                                   juce::ModifierKeys mods, int clicks, bool dragged) const
        {
            return { juce::Desktop::getInstance().getMainMouseSource(),
                     target.getLocalPoint (&root, at).toFloat(), mods,
                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                     juce::MouseInputSource::defaultTiltY, &target, &target, juce::Time::getCurrentTime(),
                     target.getLocalPoint (&root, downAt).toFloat(), pressTime, clicks, dragged };
        }

        juce::Component* gesture (const std::vector<juce::Point<int>>& path, int extraModifiers, int clicks)
        {
            const auto start = path.front();
            auto* target = root.getComponentAt (start);

            if (target == nullptr)
                return nullptr;

            const auto mods = modsFor (extraModifiers);
            pressTime = juce::Time::getCurrentTime();
            target->mouseDown (eventFor (*target, start, start, mods, clicks, false));

            for (size_t i = 1; i < path.size(); ++i)
                target->mouseDrag (eventFor (*target, path[i], start, mods, clicks, true));

            // Like JUCE's mouse source, the release still carries the button that was let go.
            target->mouseUp (eventFor (*target, path.back(), start, mods, clicks, path.size() > 1));
            return target;
        }

        juce::Component& root;
        juce::Time pressTime;
    };
}
