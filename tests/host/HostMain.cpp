#include "PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Before any plug-in format exists: JUCE's LV2 host reads HOME when it is created.
    privatehome::ScopedPrivateHome privateHome { juce::File (ZUNORA_LV2_BUNDLE) };

    // The hosting classes need JUCE's message manager; this thread is the message thread for every test.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
