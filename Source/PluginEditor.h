#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginProcessor.h"

/** The plug-in window. */
class OrvaluneAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit OrvaluneAudioProcessorEditor (OrvaluneAudioProcessor&);
    ~OrvaluneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    OrvaluneAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaluneAudioProcessorEditor)
};
