/*
 * Checks the width parameter's text formatting and parsing helpers, then the two parameters the
 * processor exposes to a host. The first two tests call widthStringFromValue and
 * widthValueFromString directly. The later tests go through the processor's parameter objects, so
 * host text passes through the parameter's 0 to 100 range and its 0.01 grid before it reaches the
 * value that TestSignals::parameterValue reads back.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>

TEST (Parameters, WidthValueToText)
{
    // Each pair is a value and the text expected at a length limit of 100: one decimal place
    // followed by a percent sign.
    const std::vector<std::pair<float, const char*>> cases {
        { 0.0f, "0.0%" }, { 37.5f, "37.5%" }, { 100.0f, "100.0%" }, { 1.04f, "1.0%" }, { 99.99f, "100.0%" },
        { 12.34f, "12.3%" }, { 0.05f, "0.1%" },
        // Written as a standard stream writes the widened value: exact halves round to even.
        { 0.25f, "0.2%" }, { 12.25f, "12.2%" }, { 0.75f, "0.8%" }, { 1e-7f, "0.0%" },
    };

    for (const auto& [value, text] : cases)
        EXPECT_EQ (widthStringFromValue (value, 100), juce::String (text)) << value;

    // A length limit of 3 does not shorten the five-character text.
    EXPECT_EQ (widthStringFromValue (37.5f, 3), "37.5%");
}

TEST (Parameters, WidthTextToValue)
{
    // As asserted, parsing drops the sign, so "-12.5 %" gives 12.5, and text with no digits gives
    // 0. "1,5" reads 15 and "1e2" reads 12, nothing after a second point counts, and 150 is not
    // clamped here.
    const std::vector<std::pair<const char*, float>> cases {
        { "37.5%", 37.5f }, { "  42 %", 42.0f }, { "50", 50.0f }, { ".5", 0.5f }, { "-12.5 %", 12.5f },
        { "abc", 0.0f }, { "", 0.0f }, { "%", 0.0f }, { "1,5", 15.0f }, { "1e2", 12.0f }, { "1.2.3", 1.2f },
        { "150", 150.0f },
    };

    for (const auto& [text, value] : cases)
        EXPECT_FLOAT_EQ (widthValueFromString (text), value) << "'" << text << "'";
}

TEST (Parameters, HostSeesTwoParametersInOrder)
{
    OrvaluneAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 2);

    auto* width = dynamic_cast<juce::AudioParameterFloat*> (parameters[0]);
    auto* rainbow = dynamic_cast<juce::AudioParameterBool*> (parameters[1]);
    ASSERT_NE (width, nullptr);
    ASSERT_NE (rainbow, nullptr);

    EXPECT_EQ (width->paramID, "orvalune");
    EXPECT_EQ (width->getParameterID(), "orvalune");
    EXPECT_EQ (width->getVersionHint(), 1);
    EXPECT_EQ (width->getName (100), "ZUN ORA");
    EXPECT_EQ (width->getLabel(), "%");
    EXPECT_EQ (width->range.start, 0.0f);
    EXPECT_EQ (width->range.end, 100.0f);
    EXPECT_EQ (width->range.interval, 0.01f);
    EXPECT_EQ (width->range.skew, 1.0f);
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (width)->getDefaultValue(), 0.0f);
    EXPECT_TRUE (width->isAutomatable());
    EXPECT_FALSE (width->isMetaParameter());
    EXPECT_EQ (width->getCurrentValueAsText(), "0.0%");

    EXPECT_EQ (rainbow->paramID, "rainbow");
    EXPECT_EQ (rainbow->getVersionHint(), 1);
    EXPECT_EQ (rainbow->getName (100), "RAINBOW BLOOM");
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (rainbow)->getDefaultValue(), 0.0f);
    EXPECT_FALSE (rainbow->get());
}

TEST (Parameters, HostTextGoesThroughTheRangeAndGrid)
{
    OrvaluneAudioProcessor processor;
    auto* width = processor.getParameters()[0];

    // The result is normalised: "150" clamps to the top of the range, giving 1.0, and "-20"
    // becomes 20 of 100, giving 0.2.
    EXPECT_EQ (width->getValueForText ("150"), 1.0f);
    EXPECT_EQ (width->getValueForText ("-20"), 0.2f);
    // 37.504 snaps to the 0.01 grid at 37.5, which is 0.375 normalised.
    EXPECT_NEAR (width->getValueForText ("37.504 %"), 0.375f, 1e-6f);
    EXPECT_EQ (width->getText (0.375f, 3), "37.5%");

    // After a host-style set, the raw value in the tree reads back in percent, not normalised.
    width->setValueNotifyingHost (width->getValueForText ("37.5%"));
    EXPECT_FLOAT_EQ (TestSignals::parameterValue (processor, "orvalune"), 37.5f);
    EXPECT_EQ (width->getCurrentValueAsText(), "37.5%");
}
