#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Processor, editor and image tests need JUCE's message manager and its fonts, set up once.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
