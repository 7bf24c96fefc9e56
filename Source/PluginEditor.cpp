#include "PluginEditor.h"

OrvaluneAudioProcessorEditor::OrvaluneAudioProcessorEditor (OrvaluneAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setSize (750, 500);
}

OrvaluneAudioProcessorEditor::~OrvaluneAudioProcessorEditor() = default;

void OrvaluneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffec6a19));
}
