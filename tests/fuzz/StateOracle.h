#pragma once

#include "PluginProcessor.h"
#include "StateDocument.h"

#include <climits>
#include <cmath>
#include <set>
#include <string>

/** What must hold after any bytes are restored as a saved state, whatever they are: a blob that is
    refused leaves both parameters and the saved state as they were; one that is read brings in no more
    names than the limit; one that is taken leaves both parameters finite and in range, and the state
    saved afterwards restores to the same values.
    Shared by the fuzz target and the test that replays its findings.
*/
namespace StateOracle
{
    inline juce::MemoryBlock saveState (OrvaluneAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    inline float rawValue (OrvaluneAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    inline std::string checkValues (OrvaluneAudioProcessor& p)
    {
        const auto width = rawValue (p, ParameterIDs::width);
        const auto rainbow = rawValue (p, ParameterIDs::rainbow);

        if (! std::isfinite (width) || width < 0.0f || width > 100.0f)
            return "width out of range: " + std::to_string (width);

        if (! (rainbow == 0.0f || rainbow == 1.0f))
            return "rainbow neither off nor on: " + std::to_string (rainbow);

        for (auto* parameter : p.getParameters())
            if (! std::isfinite (parameter->getValue()))
                return "a parameter holds a non-finite normalised value";

        return {};
    }

    /** The names a document's tree brings into JUCE's pool: its tags, its attribute names, and the
        property names JUCE takes from binary attributes.
    */
    inline void collectNames (const juce::XmlElement& element, std::set<juce::String>& names)
    {
        names.insert (element.getTagName());

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            names.insert (name);

            if (name.startsWith ("base64:"))
                names.insert (name.substring (7));
        }

        for (auto* child : element.getChildIterator())
            collectNames (*child, names);
    }

    /** Two instances reused from blob to blob (building a processor costs more than reading a state);
        each check first restores a known state into both, so every check starts from the same place.
    */
    class Checker
    {
    public:
        /** An empty text when everything holds, otherwise what did not. */
        std::string check (const void* data, std::size_t size)
        {
            const auto count = static_cast<int> (size > INT_MAX ? INT_MAX : size);

            restoreText (processor, startingDocument);
            restoreText (reloaded, defaultDocument);
            const auto before = saveState (processor);

            const auto root = StateDocument::parseBlob (data, count);
            const bool taken = root != nullptr && StateDocument::isStateOfType (*root, processor.apvts.state.getType());

            if (root != nullptr)
            {
                std::set<juce::String> names;
                collectNames (*root, names);

                if (names.size() > static_cast<std::size_t> (StateDocument::maxDistinctNames))
                    return "a document with " + std::to_string (names.size()) + " names was read";
            }

            processor.setStateInformation (data, count);

            if (auto problem = checkValues (processor); ! problem.empty())
                return problem;

            if (! taken)
                return saveState (processor) == before ? std::string() : "a refused blob changed the state";

            const auto saved = saveState (processor);
            reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

            if (auto problem = checkValues (reloaded); ! problem.empty())
                return "after saving and restoring again: " + problem;

            if (rawValue (reloaded, ParameterIDs::width) != rawValue (processor, ParameterIDs::width)
                || rawValue (reloaded, ParameterIDs::rainbow) != rawValue (processor, ParameterIDs::rainbow))
                return "the saved state does not restore to the same values";

            return {};
        }

    private:
        static constexpr const char* startingDocument =
            R"(<ORVALUNE_STATE><PARAM id="orvalune" value="55.55"/><PARAM id="rainbow" value="1.0"/></ORVALUNE_STATE>)";
        static constexpr const char* defaultDocument =
            R"(<ORVALUNE_STATE><PARAM id="orvalune" value="0.0"/><PARAM id="rainbow" value="0.0"/></ORVALUNE_STATE>)";

        static void restoreText (OrvaluneAudioProcessor& p, const char* document)
        {
            juce::MemoryBlock blob;
            juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (document), blob);
            p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        }

        OrvaluneAudioProcessor processor, reloaded;
    };
}
