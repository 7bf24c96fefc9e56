// The audio systems the Standalone app offers. It opens its devices through the same JUCE build as this
// test, so the list here is the list in its audio settings.

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

TEST (StandaloneAudioDevices, OfferJackBesideAlsaOnLinux)
{
   #if JUCE_LINUX
    juce::AudioDeviceManager deviceManager;
    juce::StringArray typeNames;

    for (const auto* type : deviceManager.getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());

    EXPECT_TRUE (typeNames.contains ("ALSA")) << typeNames.joinIntoString (", ").toStdString();

    // JUCE lists JACK only when libjack can be loaded at run time; the build needs only its headers.
    if (juce::DynamicLibrary().open ("libjack.so.0"))
        EXPECT_TRUE (typeNames.contains ("JACK")) << typeNames.joinIntoString (", ").toStdString();
    else
        GTEST_SKIP() << "libjack.so.0 is not installed";
   #else
    GTEST_SKIP() << "JACK is offered on Linux only";
   #endif
}
