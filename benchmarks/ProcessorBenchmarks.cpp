// Throughput and worst-block timing of OrvaluneAudioProcessor::processBlock.
//
// Deterministic stereo noise-like material is fed through processBlock in host-sized slices. Every case
// lets the smoothing, the followers and the correlation guard settle before anything is timed.
//
// Counters:
//   ns_per_frame     CPU nanoseconds per stereo frame (per instance's frame where several run)
//   realtime_factor  seconds of audio processed per second of CPU
// The worst-block benchmark times each block of a long run on its own and reports the worst, the
// median and the 99th percentile block times, and the worst block as a fraction of its real-time budget.
//
// Run pinned to one core, e.g.  taskset -c 2 ./zunora_benchmarks

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double settleSeconds = 2.0;        // longest smoothing time constant is 0.9 s
    constexpr double materialSeconds = 4.0;      // the material loops after this
    constexpr int largestBlock = 4096;           // material length is a multiple of every block size

    /** Small deterministic generator; the same numbers on every platform and standard library. */
    struct XorShift32
    {
        std::uint32_t state;

        float nextBipolar() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return static_cast<float> (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
        }
    };

    /** Stereo noise: a common (mid-heavy) component and independent components, a little low-passed so
        that it is not pure white, under a slow 0.7 Hz swell between about -26 and -12 dBFS RMS so that the
        level and limiter detectors travel through their ranges, with a 20 ms burst (+6.8 dB) every 0.75 s
        for the transient detector.
    */
    struct StereoMaterial
    {
        std::vector<float> left, right;

        int getNumFrames() const noexcept { return static_cast<int> (left.size()); }
    };

    const StereoMaterial& materialFor (double sampleRate)
    {
        static std::map<double, StereoMaterial> cache;   // built outside any timed region

        if (auto found = cache.find (sampleRate); found != cache.end())
            return found->second;

        const auto wanted = static_cast<int> (sampleRate * materialSeconds);
        const auto frames = ((wanted + largestBlock - 1) / largestBlock) * largestBlock;

        StereoMaterial m;
        m.left.resize (static_cast<size_t> (frames));
        m.right.resize (static_cast<size_t> (frames));

        XorShift32 rng { 0x9e3779b9u };
        float commonLp = 0.0f, leftLp = 0.0f, rightLp = 0.0f;
        const auto fs = static_cast<float> (sampleRate);
        const auto burstPeriod = static_cast<int> (0.75 * sampleRate);
        const auto burstLength = static_cast<int> (0.02 * sampleRate);

        for (int i = 0; i < frames; ++i)
        {
            const float common = rng.nextBipolar();
            const float l = rng.nextBipolar();
            const float r = rng.nextBipolar();
            commonLp = 0.6f * commonLp + 0.4f * common;
            leftLp = 0.3f * leftLp + 0.7f * l;
            rightLp = 0.3f * rightLp + 0.7f * r;

            const float t = static_cast<float> (i) / fs;
            float gain = 0.45f + 0.3f * std::sin (6.2831855f * 0.7f * t);

            if (i % burstPeriod < burstLength)
                gain *= 2.2f;

            m.left[static_cast<size_t> (i)] = gain * (commonLp + 0.45f * leftLp);
            m.right[static_cast<size_t> (i)] = gain * (commonLp + 0.45f * rightLp);
        }

        return cache.emplace (sampleRate, std::move (m)).first->second;
    }

    /** One prepared processor with its controls set, fed from the looping material block by block. */
    class Rig
    {
    public:
        Rig (double sampleRateToUse, int blockSizeToUse, float widthPercent, bool bloomOn)
            : sampleRate (sampleRateToUse),
              blockSize (blockSizeToUse),
              material (materialFor (sampleRateToUse)),
              buffer (2, blockSizeToUse)
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);

            auto* width = processor.apvts.getParameter ("orvalune");
            width->setValueNotifyingHost (width->convertTo0to1 (widthPercent));
            processor.apvts.getParameter ("rainbow")->setValueNotifyingHost (bloomOn ? 1.0f : 0.0f);

            processSeconds (settleSeconds);
        }

        /** Copies the next slice of material into the host buffer and processes it in place. */
        void processNextBlock() noexcept
        {
            buffer.copyFrom (0, 0, material.left.data() + position, blockSize);
            buffer.copyFrom (1, 0, material.right.data() + position, blockSize);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[blockSize - 1]);
            benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);

            position += blockSize;

            if (position >= material.getNumFrames())
                position = 0;
        }

        /** Number of blocks processed. */
        std::int64_t processSeconds (double seconds) noexcept
        {
            const auto blocks = static_cast<std::int64_t> (std::ceil (seconds * sampleRate / blockSize));

            for (std::int64_t b = 0; b < blocks; ++b)
                processNextBlock();

            return blocks;
        }

        const double sampleRate;
        const int blockSize;

    private:
        OrvaluneAudioProcessor processor;
        const StereoMaterial& material;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        int position = 0;
    };

    /** CPU time of the calling thread, in seconds. */
    double threadCpuSeconds() noexcept
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double> (ts.tv_sec) + 1.0e-9 * static_cast<double> (ts.tv_nsec);
    }

    /** Plain counters (no rate flags, so the console shows bare numbers) from the thread's CPU time. */
    void setThroughputCounters (benchmark::State& state, double frames, double sampleRate, double cpuSeconds)
    {
        state.counters["ns_per_frame"] = 1.0e9 * cpuSeconds / frames;
        state.counters["realtime_factor"] = (frames / sampleRate) / cpuSeconds;
        state.SetItemsProcessed (static_cast<std::int64_t> (frames));
    }

    //==============================================================================
    // Args: sample rate in Hz, block size, width in percent, bloom (0 = off, 1 = on).
    void BM_ProcessBlock (benchmark::State& state)
    {
        const auto sampleRate = static_cast<double> (state.range (0));
        const auto blockSize = static_cast<int> (state.range (1));
        Rig rig (sampleRate, blockSize, static_cast<float> (state.range (2)), state.range (3) != 0);

        const auto cpuStart = threadCpuSeconds();

        for (auto _ : state)
            rig.processNextBlock();

        const auto cpuSeconds = threadCpuSeconds() - cpuStart;
        setThroughputCounters (state, static_cast<double> (state.iterations()) * blockSize, sampleRate, cpuSeconds);
    }

    BENCHMARK (BM_ProcessBlock)
        ->ArgNames ({ "rate", "block", "width", "bloom" })
        ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 512, 4096 }, { 0, 50, 100 }, { 0, 1 } })
        ->Unit (benchmark::kMicrosecond);

    //==============================================================================
    // Independent instances fed in turn, one block each, so that their work interleaves at the granularity
    // of the block. With one-sample blocks this tells latency from throughput: if the cost per sample were
    // set by the chain of dependent operations from one sample's output correlation to the next sample,
    // the core could overlap one instance's chain with the other's and two instances would cost less than
    // twice one. Args: instances, block size (48 kHz, width 100, bloom on).
    void BM_Interleaved (benchmark::State& state)
    {
        const auto numInstances = static_cast<size_t> (state.range (0));
        const auto blockSize = static_cast<int> (state.range (1));
        constexpr double sampleRate = 48000.0;

        std::vector<std::unique_ptr<Rig>> rigs;

        for (size_t i = 0; i < numInstances; ++i)
            rigs.push_back (std::make_unique<Rig> (sampleRate, blockSize, 100.0f, true));

        const auto cpuStart = threadCpuSeconds();

        for (auto _ : state)
            for (auto& rig : rigs)
                rig->processNextBlock();

        const auto cpuSeconds = threadCpuSeconds() - cpuStart;
        const auto framesPerInstance = static_cast<double> (state.iterations()) * blockSize;
        setThroughputCounters (state, framesPerInstance * static_cast<double> (numInstances), sampleRate, cpuSeconds);
    }

    BENCHMARK (BM_Interleaved)
        ->ArgNames ({ "instances", "block" })
        ->ArgsProduct ({ { 1, 2 }, { 1, 512 } })
        ->Unit (benchmark::kMicrosecond);

    //==============================================================================
    // One long run, every block timed on its own. Args: seconds of audio, sample rate, block size, width,
    // bloom.
    void BM_WorstBlock (benchmark::State& state)
    {
        const auto seconds = static_cast<double> (state.range (0));
        const auto sampleRate = static_cast<double> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));
        Rig rig (sampleRate, blockSize, static_cast<float> (state.range (3)), state.range (4) != 0);

        const auto blocksPerRun = static_cast<size_t> (std::ceil (seconds * sampleRate / blockSize));
        std::vector<double> blockNs;
        blockNs.reserve (blocksPerRun * 8);
        double frames = 0.0;
        const auto cpuStart = threadCpuSeconds();

        for (auto _ : state)
        {
            for (size_t b = 0; b < blocksPerRun; ++b)
            {
                const auto start = std::chrono::steady_clock::now();
                rig.processNextBlock();
                const auto end = std::chrono::steady_clock::now();
                blockNs.push_back (std::chrono::duration<double, std::nano> (end - start).count());
            }

            frames += static_cast<double> (blocksPerRun) * blockSize;
        }

        const auto cpuSeconds = threadCpuSeconds() - cpuStart;
        std::sort (blockNs.begin(), blockNs.end());
        const auto percentile = [&blockNs] (double p)
        {
            const auto index = static_cast<size_t> (p * static_cast<double> (blockNs.size() - 1) + 0.5);
            return blockNs[index];
        };

        const double budgetNs = 1.0e9 * blockSize / sampleRate;
        const double worstNs = blockNs.back();

        state.counters["blocks"] = static_cast<double> (blockNs.size());
        state.counters["worst_block_us"] = worstNs * 1.0e-3;
        state.counters["p99_block_us"] = percentile (0.99) * 1.0e-3;
        state.counters["median_block_us"] = percentile (0.5) * 1.0e-3;
        state.counters["budget_us"] = budgetNs * 1.0e-3;
        state.counters["worst_of_budget"] = worstNs / budgetNs;
        state.counters["median_of_budget"] = percentile (0.5) / budgetNs;
        setThroughputCounters (state, frames, sampleRate, cpuSeconds);
    }

    BENCHMARK (BM_WorstBlock)
        ->ArgNames ({ "seconds", "rate", "block", "width", "bloom" })
        ->Args ({ 60, 48000, 512, 100, 1 })
        ->Iterations (1)
        ->Unit (benchmark::kMillisecond);
}

//==============================================================================
int main (int argc, char** argv)
{
    // The parameter tree and its attachments expect JUCE's message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Half a second per case unless the command line says otherwise: the whole matrix then takes about a
    // minute. (A per-benchmark MinTime would override the command line, so the default goes in here.)
    std::vector<char*> args (argv, argv + argc);
    std::string defaultMinTime = "--benchmark_min_time=0.5";

    if (std::none_of (args.begin(), args.end(), [] (const char* a) { return std::string (a).rfind ("--benchmark_min_time", 0) == 0; }))
        args.insert (args.begin() + 1, defaultMinTime.data());

    auto numArgs = static_cast<int> (args.size());
    args.push_back (nullptr);
    benchmark::Initialize (&numArgs, args.data());

    if (benchmark::ReportUnrecognizedArguments (numArgs, args.data()))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
