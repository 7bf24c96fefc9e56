#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <functional>

/** Small helpers for driving the processor the way a host does. */
namespace TestSignals
{
    constexpr double pi = 3.14159265358979323846;

    inline void setParameter (OrvaluneAudioProcessor& p, const char* id, float plainValue)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float parameterValue (OrvaluneAudioProcessor& p, const char* id)
    {
        return p.apvts.getRawParameterValue (id)->load();
    }

    /** Fills a stereo buffer from a generator of (left, right) pairs by absolute sample index. */
    using Generator = std::function<std::pair<float, float> (long)>;

    inline void fill (juce::AudioBuffer<float>& buffer, long firstIndex, const Generator& generate)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto [l, r] = generate (firstIndex + i);
            buffer.setSample (0, i, l);
            buffer.setSample (1, i, r);
        }
    }

    /** Runs `numSamples` of generated input through the processor in blocks, calling `observe` with each
        processed block and its first absolute index.
    */
    inline void run (OrvaluneAudioProcessor& p, long& position, long numSamples, const Generator& generate,
                     int blockSize = 512,
                     const std::function<void (const juce::AudioBuffer<float>&, long)>& observe = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (numSamples > 0)
        {
            const auto n = static_cast<int> (std::min<long> (numSamples, blockSize));
            buffer.setSize (2, n, false, false, true);
            fill (buffer, position, generate);
            p.processBlock (buffer, midi);

            if (observe)
                observe (buffer, position);

            position += n;
            numSamples -= n;
        }
    }

    inline Generator sine (double frequency, double sampleRate, float leftGain, float rightGain)
    {
        return [=] (long n)
        {
            const auto v = static_cast<float> (std::sin (2.0 * pi * frequency * static_cast<double> (n) / sampleRate));
            return std::pair { leftGain * v, rightGain * v };
        };
    }

    inline Generator silence()
    {
        return [] (long) { return std::pair { 0.0f, 0.0f }; };
    }

    /** Deterministic white noise in -1..1. */
    inline float noise (std::uint32_t& seed)
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float> (seed >> 8) / static_cast<float> (1u << 23) - 1.0f;
    }
}
