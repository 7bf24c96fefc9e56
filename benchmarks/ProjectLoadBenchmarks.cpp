// A project whose instances each restore a hostile state, one after another, as a host loads a session.
//
// Every tag and attribute name a restored document brings in becomes a name in JUCE's process-wide pool
// (a sorted array: each new name moves every name after it), shared by all instances in the process and
// kept while any state holds it. Documents with names of their own therefore cost more the more
// instances came before them, unless the names a document may bring in are bounded. Each run restores
// 100 documents, each with names no other document has, into 100 instances that stay alive, and times
// every restore on its own (processor time of the restoring thread):
//
//   own_element_names     64 KiB, both parameters, then about 5,000 element names in groups of 200 under
//                         one element (three deep, inside every other limit)
//   own_attribute_names   about 4,000 attribute names, 30 to an element, and a last element with one
//                         attribute too many, so that the document is refused at its very end
//   names_at_the_bound    64 KiB with as many names as a document may bring in (the state's own among
//                         them, the rest of its own), repeated to fill it: the costliest accepted case
//   shared_names_at_the_bound  the same document in every instance, whose names are all in the pool
//                         after the first: what the run costs besides the names
//
// Counters: first10_ms and last10_ms, the mean restore of the first and the last ten; growth, their ratio;
// restored, the share of documents taken.
//
// Run pinned to one core:
//   taskset -c 5 ./zunora_benchmarks --benchmark_filter=ProjectLoad --benchmark_repetitions=3

#include "PluginProcessor.h"
#include "StateDocument.h"
#include "StateDocuments.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{
    constexpr int numInstances = 100;
    constexpr std::size_t documentBudget = 64 * 1024;

    const std::string documentStart = R"(<?xml version="1.0" encoding="UTF-8"?> <ORVALUNE_STATE>)"
                                      R"(<PARAM id="orvalune" value="62.5"/><PARAM id="rainbow" value="1.0"/>)";
    const std::string documentEnd = "</ORVALUNE_STATE>";

    using StateDocuments::blobOf;

    /** A name that belongs to one document only: the document's number, then the name's. */
    std::string ownName (char prefix, int document, int index)
    {
        return StateDocuments::nameFor (prefix, document) + StateDocuments::nameFor ('_', index);
    }

    /** Items in groups of `perGroup` under a <g> each, as many as fit in the budget before `last`. */
    std::string groupedDocument (int perGroup, const std::function<std::string (int)>& item, const std::string& last = {})
    {
        auto text = documentStart + "<g>";
        const auto tail = "</g>" + last + documentEnd;

        for (int i = 0;; ++i)
        {
            const auto next = (i > 0 && i % perGroup == 0 ? "</g><g>" : "") + item (i);

            if (text.size() + next.size() + tail.size() > documentBudget)
                break;

            text += next;
        }

        return text + tail;
    }

    std::string ownElementNames (int document)
    {
        return groupedDocument (200, [document] (int i) { return "<" + ownName ('n', document, i) + "/>"; });
    }

    std::string elementWithOwnAttributes (int document, int firstAttribute, int numAttributes)
    {
        std::string element = "<e";

        for (int a = 0; a < numAttributes; ++a)
            element += " " + ownName ('a', document, firstAttribute + a) + "=\"\"";

        return element + "/>";
    }

    std::string ownAttributeNames (int document)
    {
        constexpr int perElement = 30;
        const auto oneTooMany = elementWithOwnAttributes (document, 1'000'000, StateDocument::maxAttributesPerElement + 1);
        return groupedDocument (200, [document] (int i) { return elementWithOwnAttributes (document, i * perElement, perElement); },
                                oneTooMany);
    }

    /** The state's own names are ORVALUNE_STATE, PARAM, id, value and the group's g; the rest are the
        document's own, used over and over.
    */
    std::string namesAtTheBound (int document)
    {
        const int ownNames = StateDocument::maxDistinctNames - 5;
        return groupedDocument (200, [document, ownNames] (int i) { return "<" + ownName ('n', document, i % ownNames) + "/>"; });
    }

    /** The same document in every instance: what the accepted run costs without names of its own. */
    std::string sharedNamesAtTheBound (int)
    {
        return namesAtTheBound (0);
    }

    double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1.0e-9;
    }

    double meanMs (const std::vector<double>& seconds, std::size_t first, std::size_t count)
    {
        const auto begin = seconds.begin() + static_cast<std::ptrdiff_t> (first);
        return std::accumulate (begin, begin + static_cast<std::ptrdiff_t> (count), 0.0) * 1000.0 / static_cast<double> (count);
    }

    using DocumentMaker = std::string (*) (int document);

    void BM_ProjectLoad (benchmark::State& state, DocumentMaker makeDocument)
    {
        for (auto _ : state)
        {
            // Documents are numbered afresh in every repetition; the pool is swept of the last run's names.
            std::vector<juce::MemoryBlock> blobs;

            for (int d = 0; d < numInstances; ++d)
                blobs.push_back (blobOf (makeDocument (d)));

            std::vector<std::unique_ptr<OrvaluneAudioProcessor>> instances;

            for (int i = 0; i < numInstances; ++i)
                instances.push_back (std::make_unique<OrvaluneAudioProcessor>());

            juce::StringPool::getGlobalPool().garbageCollect();

            std::vector<double> restoreSeconds;
            int restored = 0;

            for (int i = 0; i < numInstances; ++i)
            {
                auto& instance = *instances[static_cast<std::size_t> (i)];
                const auto& blob = blobs[static_cast<std::size_t> (i)];
                const auto before = instance.apvts.state;

                const auto start = threadSeconds();
                instance.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
                restoreSeconds.push_back (threadSeconds() - start);

                restored += instance.apvts.state == before ? 0 : 1;
            }

            state.SetIterationTime (std::accumulate (restoreSeconds.begin(), restoreSeconds.end(), 0.0));

            const auto first10 = meanMs (restoreSeconds, 0, 10);
            const auto last10 = meanMs (restoreSeconds, restoreSeconds.size() - 10, 10);
            state.counters["first10_ms"] = first10;
            state.counters["last10_ms"] = last10;
            state.counters["growth"] = last10 / first10;
            state.counters["restored"] = static_cast<double> (restored) / numInstances;
            state.counters["bytes"] = static_cast<double> (blobs.front().getSize() - 9);

            instances.clear();
            juce::StringPool::getGlobalPool().garbageCollect();
        }
    }

    BENCHMARK_CAPTURE (BM_ProjectLoad, own_element_names, ownElementNames)
        ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
    BENCHMARK_CAPTURE (BM_ProjectLoad, own_attribute_names, ownAttributeNames)
        ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
    BENCHMARK_CAPTURE (BM_ProjectLoad, names_at_the_bound, namesAtTheBound)
        ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
    BENCHMARK_CAPTURE (BM_ProjectLoad, shared_names_at_the_bound, sharedNamesAtTheBound)
        ->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
}
