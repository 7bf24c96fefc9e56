// Restore and save times of the saved state for the largest documents a project file can hand in.
//
// A state document may be up to 64 KiB; a real one is about 150 bytes. Each case fills a budget of
// 16, 32 or 64 KiB with the one thing whose count could make reading or writing the state grow faster
// than its size, so that the three sizes show how the time grows.
//
// Refused, with far more siblings, attributes or names than the limits allow: sibling elements (plain,
// parameter-like, each with a tag name of its own, one level down, at the deepest level), the attributes
// of one element, and elements with eight attributes each, all named differently.
// Accepted, the largest documents inside the limits: both parameters, then elements in groups of
// maxChildrenPerElement siblings (plain, with as many tag names as a document may bring in, at the
// deepest level, with maxAttributesPerElement attributes each), and a root with maxChildrenPerElement
// parameter elements (fixed size). Saving such a state writes the whole document again and reads it back once.
//
//   BM_StateParse             the document read into an element tree (StateDocument::parseBlob)
//   BM_StateRestore           setStateInformation as a host calls it: parse, value tree, parameter binding
//   BM_StateSaveAfterRestore  getStateInformation after the document was restored
//   BM_StateNamePoolSweep     JUCE's sweep of its global pool of names once the document's tree is gone
//
// A refused document restores nothing, so its save time is that of the state it left in place.
// Counters: bytes (size of the document), restored (1 when the document is taken).
//
// Run pinned to one core, e.g.  taskset -c 2 ./zunora_benchmarks --benchmark_filter=State

#include "PluginProcessor.h"
#include "StateDocument.h"
#include "StateDocuments.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>

namespace
{
    using StateDocuments::blobOf;
    using StateDocuments::nameFor;

    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    const std::string rootTag = "ORVALUNE_STATE";

    using Item = std::function<std::string (int index)>;

    std::string repeated (const std::string& text, int count)
    {
        std::string result;

        for (int i = 0; i < count; ++i)
            result += text;

        return result;
    }

    /** The declaration, the root's start tag and open, as many items as fit in the budget, then close and
        the root's end tag.
    */
    std::string underRoot (std::size_t budget, const Item& item, const std::string& open = {},
                           const std::string& close = {})
    {
        auto text = declaration + "<" + rootTag + ">" + open;
        const auto tail = close + "</" + rootTag + ">";

        for (int i = 0;; ++i)
        {
            const auto next = item (i);

            if (text.size() + next.size() + tail.size() > budget)
                break;

            text += next;
        }

        return text + tail;
    }

    /** Items in groups of maxChildrenPerElement, so that no element has more children than allowed. */
    Item inGroups (Item item)
    {
        return [item] (int i)
        {
            const bool startsAGroup = i > 0 && i % StateDocument::maxChildrenPerElement == 0;
            return (startsAGroup ? "</g><g>" : "") + item (i);
        };
    }

    std::string emptyElement (int)              { return "<a/>"; }
    std::string elementNamedFor (int i)         { return "<" + nameFor ('e', i) + "/>"; }

    /** Parameter elements that all name the width, with values that alternate, so that binding each of
        them changes the parameter.
    */
    std::string alternatingParameter (int i)
    {
        return std::string (R"(<PARAM id="orvalune" value=")") + (i % 2 == 0 ? "10" : "20") + "\"/>";
    }

    /** An element with this many attributes. With names of their own, every element and attribute is
        named differently; otherwise every element has the same attribute names.
    */
    Item attributedElement (int numAttributes, bool namesOfTheirOwn = true)
    {
        return [numAttributes, namesOfTheirOwn] (int i)
        {
            std::string element = "<" + nameFor ('e', namesOfTheirOwn ? i : 0);

            for (int a = 0; a < numAttributes; ++a)
                element += " " + nameFor ('a', (namesOfTheirOwn ? i * numAttributes : 0) + a) + "=\"\"";

            return element + "/>";
        };
    }

    std::string realState (std::size_t)
    {
        return declaration + "<" + rootTag + R"(><PARAM id="orvalune" value="62.5"/>)"
             + R"(<PARAM id="rainbow" value="1.0"/></)" + rootTag + ">";
    }

    std::string siblings (std::size_t budget)           { return underRoot (budget, emptyElement); }
    std::string parameterSiblings (std::size_t budget)  { return underRoot (budget, alternatingParameter); }
    std::string distinctSiblings (std::size_t budget)   { return underRoot (budget, elementNamedFor); }
    std::string nestedSiblings (std::size_t budget)     { return underRoot (budget, emptyElement, "<x>", "</x>"); }

    std::string deepestSiblings (std::size_t budget)
    {
        const auto levelsBetween = StateDocument::maxDepth - 2;
        return underRoot (budget, emptyElement, repeated ("<x>", levelsBetween), repeated ("</x>", levelsBetween));
    }

    /** One element with attributes of their own names, and the parameter's own two last, where a search
        for them ends.
    */
    std::string attributes (std::size_t budget)
    {
        return underRoot (budget, [] (int i) { return " " + nameFor ('a', i) + "=\"\""; }, "<PARAM",
                          R"( id="orvalune" value="62.5"/>)");
    }

    std::string attributedSiblings (std::size_t budget) { return underRoot (budget, attributedElement (8)); }

    /** Both parameters named as the plug-in writes them, so that the state saved afterwards is the
        document itself and is read back whole.
    */
    const std::string bothParameters = R"(<PARAM id="orvalune" value="62.5"/><PARAM id="rainbow" value="1.0"/>)";

    std::string wideTree (std::size_t budget, const Item& leaf, int levelsAbove = 0)
    {
        return underRoot (budget, inGroups (leaf), bothParameters + repeated ("<x>", levelsAbove) + "<g>",
                          "</g>" + repeated ("</x>", levelsAbove));
    }

    std::string wideTreeOfSiblings (std::size_t budget) { return wideTree (budget, emptyElement); }
    /** As many tag names as a document may bring in: those beside the state's own five (the root's tag,
        PARAM, id, value and the group's g), used over and over.
    */
    std::string wideTreeOfNames (std::size_t budget)
    {
        return wideTree (budget, [] (int i) { return elementNamedFor (i % (StateDocument::maxDistinctNames - 5)); });
    }

    std::string deepestWideTree (std::size_t budget)
    {
        return wideTree (budget, emptyElement, StateDocument::maxDepth - 3);   // the root, a group and its elements
    }

    std::string wideTreeOfAttributedElements (std::size_t budget)
    {
        return wideTree (budget, attributedElement (StateDocument::maxAttributesPerElement, false));
    }

    std::string parameterChildren (std::size_t)
    {
        std::string children;

        for (int i = 0; i < StateDocument::maxChildrenPerElement; ++i)
            children += alternatingParameter (i);

        return declaration + "<" + rootTag + ">" + children + "</" + rootTag + ">";
    }

    //==============================================================================
    using DocumentMaker = std::string (*) (std::size_t budget);

    std::string documentFor (const benchmark::State& state, DocumentMaker makeDocument)
    {
        return makeDocument (static_cast<std::size_t> (state.range (0)) * 1024);
    }

    void restore (OrvaluneAudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }

    void setCounters (benchmark::State& state, const std::string& text)
    {
        state.counters["bytes"] = static_cast<double> (text.size());
        state.counters["restored"] = StateDocument::parseText (text.data(), text.size()) != nullptr ? 1.0 : 0.0;
    }

    void BM_StateParse (benchmark::State& state, DocumentMaker makeDocument)
    {
        const auto text = documentFor (state, makeDocument);
        const auto blob = blobOf (text);

        for (auto _ : state)
            benchmark::DoNotOptimize (StateDocument::parseBlob (blob.getData(), static_cast<int> (blob.getSize())));

        setCounters (state, text);
    }

    /** What a host loading a project into one instance after another goes through, over and over: the
        document is restored, then a real state replaces it (as in a fresh instance), then JUCE sweeps
        its global pool of names, dropping those the document brought in (in JUCE itself at most every
        30 s, in whichever thread next makes a name). Only the step named is timed.
    */
    enum class TimedStep { restore, sweep };

    void restoreCycles (benchmark::State& state, DocumentMaker makeDocument, TimedStep timedStep)
    {
        const auto text = documentFor (state, makeDocument);
        const auto blob = blobOf (text);
        const auto real = blobOf (realState (0));
        OrvaluneAudioProcessor processor;

        const bool restoreIsTimed = timedStep == TimedStep::restore;

        // One pause a cycle: the timer stops after the restore or before it, and starts again after the
        // sweep or before it.
        for (auto _ : state)
        {
            if (! restoreIsTimed)
                state.PauseTiming();

            restore (processor, blob);

            if (restoreIsTimed)
                state.PauseTiming();

            restore (processor, real);

            if (! restoreIsTimed)
                state.ResumeTiming();

            juce::StringPool::getGlobalPool().garbageCollect();

            if (restoreIsTimed)
                state.ResumeTiming();
        }

        setCounters (state, text);
    }

    /** setStateInformation as a host calls it, into an instance holding a real state, with every name
        the document brings in made afresh.
    */
    void BM_StateRestore (benchmark::State& state, DocumentMaker makeDocument)
    {
        restoreCycles (state, makeDocument, TimedStep::restore);
    }

    /** The cost of JUCE's sweep of its pool of names after the document's tree was released. */
    void BM_StateNamePoolSweep (benchmark::State& state, DocumentMaker makeDocument)
    {
        restoreCycles (state, makeDocument, TimedStep::sweep);
    }

    void BM_StateSaveAfterRestore (benchmark::State& state, DocumentMaker makeDocument)
    {
        const auto text = documentFor (state, makeDocument);
        OrvaluneAudioProcessor processor;
        restore (processor, blobOf (text));

        for (auto _ : state)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            benchmark::DoNotOptimize (saved.getData());
        }

        setCounters (state, text);
    }

    struct Case
    {
        const char* name;
        DocumentMaker makeDocument;
        bool fillsTheBudget;
    };

    const Case cases[] {
        { "real_state", realState, false },
        // Refused: far more siblings or attributes on one element than the limits allow.
        { "siblings", siblings, true },
        { "parameter_siblings", parameterSiblings, true },
        { "distinct_siblings", distinctSiblings, true },
        { "nested_siblings", nestedSiblings, true },
        { "deepest_siblings", deepestSiblings, true },
        { "attributes", attributes, true },
        { "attributed_siblings", attributedSiblings, true },
        // Accepted: the largest documents inside the limits.
        { "wide_tree", wideTreeOfSiblings, true },
        { "wide_tree_most_names", wideTreeOfNames, true },
        { "deepest_wide_tree", deepestWideTree, true },
        { "wide_tree_of_attributed_elements", wideTreeOfAttributedElements, true },
        { "parameter_children", parameterChildren, false },
    };

    [[maybe_unused]] const bool registered = []
    {
        using Function = void (*) (benchmark::State&, DocumentMaker);
        const std::pair<const char*, Function> functions[] {
            { "BM_StateParse/", BM_StateParse },
            { "BM_StateRestore/", BM_StateRestore },
            { "BM_StateSaveAfterRestore/", BM_StateSaveAfterRestore },
            { "BM_StateNamePoolSweep/", BM_StateNamePoolSweep },
        };

        for (const auto& [prefix, function] : functions)
        {
            for (const auto& c : cases)
            {
                auto* registration = benchmark::RegisterBenchmark ((prefix + std::string (c.name)).c_str(),
                                                                   function, c.makeDocument);
                registration->ArgName ("KiB")->Unit (benchmark::kMicrosecond);

                // The sweep is short beside the restore that prepares it, which is not timed.
                if (function == BM_StateNamePoolSweep)
                    registration->Iterations (50);

                if (c.fillsTheBudget)
                    registration->Arg (16)->Arg (32)->Arg (64);
                else
                    registration->Arg (64);
            }
        }

        return true;
    }();
}
