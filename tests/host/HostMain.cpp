#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The hosting classes need JUCE's message manager; this thread is the message thread for every test.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
