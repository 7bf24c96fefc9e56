// Restore and save times of the saved state for the largest documents a project file can hand in.
//
// A state document may be up to 64 KiB; a real one is about 150 bytes. Each case fills those 64 KiB
// with the one thing whose count could make reading or writing the state grow faster than its size:
// sibling elements (plain, parameter-like, each with its own tag name, one level down, at the deepest
// level), attributes on one element, and elements carrying many attributes each.
//
//   BM_StateParse             the document read into an element tree (StateDocument::parseBlob)
//   BM_StateRestore           setStateInformation as a host calls it: parse, value tree, parameter binding
//   BM_StateSaveAfterRestore  getStateInformation after the document was restored
//
// A refused document restores nothing, so its save time is that of the state it left in place.
// Counters: bytes (size of the document), restored (1 when the document was taken).
//
// Run pinned to one core, e.g.  taskset -c 2 ./zunora_benchmarks --benchmark_filter=State

#include "PluginProcessor.h"
#include "StateDocument.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace
{
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
    const std::string rootTag = "ORVALUNE_STATE";

    /** A short tag or attribute name of its own for every index: a0, a1, ... az, a10 ... (base 36). */
    std::string nameFor (char prefix, int index)
    {
        std::string digits;

        do
        {
            digits.insert (digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[index % 36]);
            index /= 36;
        } while (index > 0);

        return prefix + digits;
    }

    /** head, then as many items as fit, then tail, in at most maxTextBytes. */
    std::string fillDocument (const std::string& head, const std::function<std::string (int)>& item,
                              const std::string& tail)
    {
        auto text = declaration + head;

        for (int i = 0;; ++i)
        {
            const auto next = item (i);

            if (text.size() + next.size() + tail.size() > StateDocument::maxTextBytes)
                break;

            text += next;
        }

        return text + tail;
    }

    std::string underRoot (const std::function<std::string (int)>& item, const std::string& open = {},
                           const std::string& close = {})
    {
        return fillDocument ("<" + rootTag + ">" + open, item, close + "</" + rootTag + ">");
    }

    std::string repeated (const std::string& text, int count)
    {
        std::string result;

        for (int i = 0; i < count; ++i)
            result += text;

        return result;
    }

    const std::string realState = declaration + "<" + rootTag + R"(><PARAM id="orvalune" value="62.5"/>)"
                                + R"(<PARAM id="rainbow" value="1.0"/></)" + rootTag + ">";

    std::string siblings()          { return underRoot ([] (int) { return "<a/>"; }); }
    std::string distinctSiblings()  { return underRoot ([] (int i) { return "<" + nameFor ('e', i) + "/>"; }); }
    std::string nestedSiblings()    { return underRoot ([] (int) { return "<a/>"; }, "<x>", "</x>"); }

    std::string deepestSiblings()
    {
        const auto depth = StateDocument::maxDepth - 1;
        return underRoot ([] (int) { return "<a/>"; }, repeated ("<x>", depth - 1), repeated ("</x>", depth - 1));
    }

    /** Parameter elements that all name the width, with values that alternate, so binding each one
        changes the parameter.
    */
    std::string parameterSiblings()
    {
        return underRoot ([] (int i) { return std::string (R"(<PARAM id="orvalune" value=")") + (i % 2 == 0 ? "10" : "20") + "\"/>"; });
    }

    /** One element with attributes of its own names, the parameter's own two last, where a search for
        them ends.
    */
    std::string attributes()
    {
        return fillDocument ("<" + rootTag + "><PARAM", [] (int i) { return " " + nameFor ('a', i) + "=\"\""; },
                             R"( id="orvalune" value="62.5"/></)" + rootTag + ">");
    }

    /** Elements of eight attributes each, all of them with names of their own. */
    std::string attributedSiblings()
    {
        return underRoot ([] (int i)
        {
            std::string element = "<" + nameFor ('e', i);

            for (int a = 0; a < 8; ++a)
                element += " " + nameFor ('a', i * 8 + a) + "=\"\"";

            return element + "/>";
        });
    }

    juce::MemoryBlock blobOf (const std::string& text)
    {
        juce::MemoryBlock blob;
        blob.append ("VC2!", 4);
        const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (text.size()));
        blob.append (&length, 4);
        blob.append (text.data(), text.size());
        blob.append ("", 1);
        return blob;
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

    void BM_StateParse (benchmark::State& state, std::string (*makeDocument)())
    {
        const auto text = makeDocument();
        const auto blob = blobOf (text);

        for (auto _ : state)
            benchmark::DoNotOptimize (StateDocument::parseBlob (blob.getData(), static_cast<int> (blob.getSize())));

        setCounters (state, text);
    }

    void BM_StateRestore (benchmark::State& state, std::string (*makeDocument)())
    {
        const auto text = makeDocument();
        const auto blob = blobOf (text);
        const auto real = blobOf (realState);
        OrvaluneAudioProcessor processor;

        // Every restore starts from the real state, as a host loading a project into a fresh instance does;
        // replacing a large tree would otherwise add the cost of releasing the previous one.
        for (auto _ : state)
        {
            state.PauseTiming();
            restore (processor, real);
            state.ResumeTiming();

            restore (processor, blob);
        }

        setCounters (state, text);
    }

    void BM_StateSaveAfterRestore (benchmark::State& state, std::string (*makeDocument)())
    {
        const auto text = makeDocument();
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

    std::string real() { return realState; }

#define ZUNORA_STATE_BENCHMARKS(function)                                                                     \
    BENCHMARK_CAPTURE (function, real_state, real)->Unit (benchmark::kMicrosecond);                           \
    BENCHMARK_CAPTURE (function, siblings, siblings)->Unit (benchmark::kMicrosecond);                         \
    BENCHMARK_CAPTURE (function, parameter_siblings, parameterSiblings)->Unit (benchmark::kMicrosecond);      \
    BENCHMARK_CAPTURE (function, distinct_siblings, distinctSiblings)->Unit (benchmark::kMicrosecond);        \
    BENCHMARK_CAPTURE (function, nested_siblings, nestedSiblings)->Unit (benchmark::kMicrosecond);            \
    BENCHMARK_CAPTURE (function, deepest_siblings, deepestSiblings)->Unit (benchmark::kMicrosecond);          \
    BENCHMARK_CAPTURE (function, attributes, attributes)->Unit (benchmark::kMicrosecond);                     \
    BENCHMARK_CAPTURE (function, attributed_siblings, attributedSiblings)->Unit (benchmark::kMicrosecond);

    ZUNORA_STATE_BENCHMARKS (BM_StateParse)
    ZUNORA_STATE_BENCHMARKS (BM_StateRestore)
    ZUNORA_STATE_BENCHMARKS (BM_StateSaveAfterRestore)

#undef ZUNORA_STATE_BENCHMARKS
}
