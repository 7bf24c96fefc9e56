// The built plug-in bundles, loaded the way a host loads them: scanned through KnownPluginList, created
// through AudioPluginFormatManager and driven only through the AudioPluginInstance interface. Every
// observation here passes through JUCE's plug-in wrapper on one side and JUCE's hosting code on the other.

#include "PrivateHome.h"
#include "RenderExchange.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    constexpr double hostSampleRate = 48000.0;
    constexpr int hostBlockSize = 512;

    /** One plug-in format and what its host side is known to pass through. */
    struct BundleFormat
    {
        const char* formatName;
        const char* bundlePath;

        /** VST3 asks the plug-in for value texts and for text parsing; JUCE's LV2 host has no such call and
            formats and parses plain numbers in the parameter's range itself. */
        bool pluginProvidesTexts;

        /** VST3 hands restored values to the host's parameters at once; LV2 reports them through the
            plug-in's output port, so the host sees them after the next processed block. */
        bool restoredValuesVisibleBeforeProcessing;

        /** Where the host is pointed at the bundle: the LV2 one through the private ~/.lv2 that main() sets
            up, so that no installed copy shadows it. */
        juce::String scanPath() const
        {
            if (juce::String (formatName) == "LV2")
                return privatehome::lv2BundleInHome (juce::File (bundlePath)).getFullPathName();

            return bundlePath;
        }
    };

    void PrintTo (const BundleFormat& format, std::ostream* os) { *os << format.formatName; }

    const BundleFormat vst3Bundle { "VST3", ZUNORA_VST3_BUNDLE, true, true };
    const BundleFormat lv2Bundle { "LV2", ZUNORA_LV2_BUNDLE, false, false };

    /** Scans the bundle with the given format and creates instances of the plug-in found in it. */
    class BundleHost
    {
    public:
        explicit BundleHost (const BundleFormat& bundleFormat)
        {
            manager.addDefaultFormats();

            for (auto* candidate : manager.getFormats())
                if (candidate->getName() == bundleFormat.formatName)
                    format = candidate;

            if (format != nullptr)
                knownPlugins.scanAndAddFile (bundleFormat.scanPath(), false, types, *format);
        }

        const juce::OwnedArray<juce::PluginDescription>& scannedTypes() const { return types; }

        std::unique_ptr<juce::AudioPluginInstance> createInstance() const
        {
            if (types.size() != 1)
                return {};

            juce::String error;
            auto instance = manager.createPluginInstance (*types.getFirst(), hostSampleRate, hostBlockSize, error);

            if (instance == nullptr)
                ADD_FAILURE() << "creating the plug-in failed: " << error;

            return instance;
        }

    private:
        juce::AudioPluginFormatManager manager;
        juce::KnownPluginList knownPlugins;
        juce::AudioPluginFormat* format = nullptr;
        juce::OwnedArray<juce::PluginDescription> types;
    };

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (1024) == name)
                return parameter;

        return nullptr;
    }

    constexpr auto widthName = "ZUN ORA";
    constexpr auto bloomName = "RAINBOW BLOOM";

    /** One block of silence: a host plays a block after setting the plug-in up, which is when LV2 delivers
        parameter changes and reports changed values back. */
    void playSilentBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> silence (2, hostBlockSize);
        silence.clear();
        juce::MidiBuffer midi;
        instance.processBlock (silence, midi);
    }

    juce::MemoryBlock saveState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    //==============================================================================
    /** Deterministic stereo material that exercises every part of the signal path: tones in several bands
        with a different phase on each side, decorrelated noise, a bass line, percussive bursts every half
        second (transients), an anti-phase stretch (drives the correlation guard) and a silent tail (the
        filters and allpasses ring down towards denormal values).
    */
    juce::AudioBuffer<float> makeTestMaterial (double sampleRate, double seconds)
    {
        const auto numSamples = static_cast<int> (std::lround (sampleRate * seconds));
        juce::AudioBuffer<float> audio (2, numSamples);
        auto* left = audio.getWritePointer (0);
        auto* right = audio.getWritePointer (1);

        std::uint32_t noiseState = 0x2545f491u;
        auto noise = [&noiseState]
        {
            noiseState = noiseState * 1664525u + 1013904223u;
            return static_cast<double> (noiseState >> 8) / static_cast<double> (1u << 23) - 1.0;
        };

        const auto twoPi = juce::MathConstants<double>::twoPi;
        const auto antiPhaseStart = static_cast<int> (sampleRate * 0.6 * seconds);
        const auto antiPhaseEnd = static_cast<int> (sampleRate * 0.7 * seconds);
        const auto silenceStart = static_cast<int> (sampleRate * 0.9 * seconds);
        const auto burstPeriod = static_cast<int> (sampleRate * 0.5);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto sinceBurst = (i % burstPeriod) / sampleRate;
            const auto burst = 0.45 * std::exp (-sinceBurst / 0.012) * noise();
            const auto bass = 0.2 * std::sin (twoPi * 55.0 * t);

            auto l = bass + 0.25 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 3150.0 * t + 0.3)
                     + 0.04 * std::sin (twoPi * 11000.0 * t) + 0.05 * noise() + burst;
            auto r = bass + 0.25 * std::sin (twoPi * 220.0 * t + 0.6) + 0.08 * std::sin (twoPi * 5100.0 * t)
                     + 0.03 * std::sin (twoPi * 9000.0 * t + 1.1) + 0.05 * noise() + 0.8 * burst;

            if (i >= antiPhaseStart && i < antiPhaseEnd)
                r = -l;

            if (i >= silenceStart)
                l = r = 0.0;

            left[i] = static_cast<float> (l);
            right[i] = static_cast<float> (r);
        }

        return audio;
    }

    //==============================================================================
    /** Settings of one render: the same for the hosted plug-in and the in-process reference. */
    struct RenderScenario
    {
        const char* name;
        double sampleRate;
        int blockSize;
        double seconds;
        std::vector<renderexchange::ParameterChange> changes;   // parameter index 0: width, 1: bloom
    };

    void PrintTo (const RenderScenario& scenario, std::ostream* os) { *os << scenario.name; }

    /** Runs the in-process reference renderer on the input; returns its output, and its saved state when
        asked for. */
    std::optional<juce::AudioBuffer<float>> renderReference (const juce::AudioBuffer<float>& input,
                                                             const RenderScenario& scenario,
                                                             juce::MemoryBlock* stateOut = nullptr)
    {
        const juce::TemporaryFile inputFile (".f32"), outputFile (".f32"), stateFile (".state");

        if (! renderexchange::writeStereo (inputFile.getFile(), input))
        {
            ADD_FAILURE() << "cannot write the reference input";
            return std::nullopt;
        }

        juce::StringArray arguments { ZUNORA_REFERENCE_RENDERER,
                                      inputFile.getFile().getFullPathName(),
                                      outputFile.getFile().getFullPathName(),
                                      juce::String (scenario.sampleRate),
                                      juce::String (scenario.blockSize),
                                      "--state",
                                      stateFile.getFile().getFullPathName() };

        for (const auto& change : scenario.changes)
            arguments.add (renderexchange::toArgument (change));

        juce::ChildProcess renderer;

        if (! renderer.start (arguments))
        {
            ADD_FAILURE() << "cannot start " << ZUNORA_REFERENCE_RENDERER;
            return std::nullopt;
        }

        const auto messages = renderer.readAllProcessOutput();

        // Only a renderer that never ends runs out of this; a busy machine or a sanitizer build is slow.
        if (! renderer.waitForProcessToFinish (300000) || renderer.getExitCode() != 0)
        {
            ADD_FAILURE() << "reference renderer failed: " << messages;
            return std::nullopt;
        }

        if (stateOut != nullptr && ! stateFile.getFile().loadFileAsData (*stateOut))
            ADD_FAILURE() << "no reference state";

        auto output = renderexchange::readStereo (outputFile.getFile());

        if (! output || output->getNumSamples() != input.getNumSamples())
        {
            ADD_FAILURE() << "unreadable reference output";
            return std::nullopt;
        }

        return output;
    }

    /** Plays the input through a hosted instance in the scenario's blocks; the parameters of block 0 are set
        before prepareToPlay, the others between blocks, as a host's automation reaches a plug-in. The
        instance must have both parameters. */
    juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                           const RenderScenario& scenario)
    {
        juce::AudioProcessorParameter* const parameters[] { findParameter (instance, widthName),
                                                            findParameter (instance, bloomName) };

        auto applyChanges = [&] (int blockIndex)
        {
            for (const auto& change : scenario.changes)
                if (change.block == blockIndex)
                    parameters[change.parameterIndex]->setValueNotifyingHost (change.normalisedValue);
        };

        applyChanges (0);
        instance.prepareToPlay (scenario.sampleRate, scenario.blockSize);

        juce::AudioBuffer<float> output (2, input.getNumSamples());
        juce::AudioBuffer<float> block (2, scenario.blockSize);
        juce::MidiBuffer midi;

        for (int start = 0, index = 0; start < input.getNumSamples(); start += scenario.blockSize, ++index)
        {
            if (index > 0)
                applyChanges (index);

            const auto length = juce::jmin (scenario.blockSize, input.getNumSamples() - start);
            block.setSize (2, length, false, false, true);

            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, start, length);

            midi.clear();
            instance.processBlock (block, midi);
            EXPECT_TRUE (midi.isEmpty()) << "the plug-in sent MIDI in block " << index;

            for (int channel = 0; channel < 2; ++channel)
                output.copyFrom (channel, start, block, channel, 0, length);
        }

        instance.releaseResources();
        return output;
    }

    /** Every sample compared by its bits; the report names the first difference and the largest one. */
    testing::AssertionResult bitIdentical (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
    {
        if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
            return testing::AssertionFailure() << "sizes differ";

        int differing = 0;
        float largest = 0.0f;
        juce::String first;

        for (int channel = 0; channel < actual.getNumChannels(); ++channel)
        {
            for (int i = 0; i < actual.getNumSamples(); ++i)
            {
                const auto a = actual.getSample (channel, i);
                const auto e = expected.getSample (channel, i);

                if (std::memcmp (&a, &e, sizeof (float)) != 0)
                {
                    if (differing++ == 0)
                        first = "channel " + juce::String (channel) + " sample " + juce::String (i) + ": "
                                + juce::String (a, 9) + " instead of " + juce::String (e, 9);

                    largest = juce::jmax (largest, std::abs (a - e));
                }
            }
        }

        if (differing == 0)
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << differing << " samples differ, first at " << first
                                           << ", largest difference " << largest;
    }

    /** The processor's own state blob inside what the host saved: VST3 keeps it at the start of the
        component state (JUCE's wrapper appends private data after it), LV2 as the wrapper's base64 state
        string. */
    std::optional<juce::MemoryBlock> processorBlobInHostState (const BundleFormat& format, const juce::MemoryBlock& hostState)
    {
        juce::String encoded;

        if (juce::String (format.formatName) == "VST3")
        {
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize())))
                if (auto* component = xml->getChildByName ("IComponent"))
                    encoded = component->getAllSubText().trim();
        }
        else
        {
            const auto text = hostState.toString();
            const auto marker = juce::String (":StateString> \"");
            const auto start = text.indexOf (marker);

            if (start >= 0)
                encoded = text.substring (start + marker.length()).upToFirstOccurrenceOf ("\"", false, false);
        }

        juce::MemoryBlock blob;

        if (encoded.isEmpty() || ! blob.fromBase64Encoding (encoded))
            return std::nullopt;

        return blob;
    }

    bool startsWith (const juce::MemoryBlock& block, const juce::MemoryBlock& prefix)
    {
        return block.getSize() >= prefix.getSize() && std::memcmp (block.getData(), prefix.getData(), prefix.getSize()) == 0;
    }

   #if JUCE_LINUX
    juce::File resolvedPath (const char* path)
    {
        char resolved[PATH_MAX];
        return juce::File (::realpath (path, resolved) != nullptr ? resolved : path);
    }

    /** The files mapped into this process from a folder of the given name, e.g. every "Zun ora.lv2/...". */
    juce::StringArray mappedFilesFromFolderNamed (const juce::String& folderName)
    {
        juce::StringArray lines, found;
        lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());

        for (const auto& line : lines)
            if (const auto pathStart = line.indexOfChar ('/'); pathStart >= 0)
                if (const auto path = line.substring (pathStart); path.contains ("/" + folderName + "/"))
                    found.addIfNotAlreadyThere (path);

        return found;
    }
   #endif

    //==============================================================================
    class HostedBundle : public testing::TestWithParam<BundleFormat>
    {
    protected:
        BundleHost host { GetParam() };
    };

    std::string formatName (const testing::TestParamInfo<BundleFormat>& info) { return info.param.formatName; }
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedBundle, testing::Values (vst3Bundle, lv2Bundle), formatName);

//==============================================================================
TEST_P (HostedBundle, ScanFindsOneEffectNamedZunOra)
{
    ASSERT_EQ (host.scannedTypes().size(), 1) << GetParam().scanPath();
    const auto& description = *host.scannedTypes().getFirst();

    EXPECT_EQ (description.name, "Zun ora");
    EXPECT_EQ (description.pluginFormatName, GetParam().formatName);
    EXPECT_EQ (description.manufacturerName, "Orvalune");
    EXPECT_FALSE (description.isInstrument);

    if (juce::String (GetParam().formatName) == "LV2")
        EXPECT_EQ (description.fileOrIdentifier, "urn:orvalune:zun-ora");
}

TEST_P (HostedBundle, InstanceRunsTheBuiltBinary)
{
   #if JUCE_LINUX
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);

    const auto builtBundle = resolvedPath (GetParam().bundlePath);
    const auto mapped = mappedFilesFromFolderNamed (builtBundle.getFileName());
    ASSERT_FALSE (mapped.isEmpty()) << "no binary from a bundle named " << builtBundle.getFileName();

    for (const auto& path : mapped)
        EXPECT_TRUE (juce::File (path).isAChildOf (builtBundle)) << path << " is not from " << builtBundle.getFullPathName();
   #else
    GTEST_SKIP() << "reads the process's mapped files from /proc";
   #endif
}

TEST_P (HostedBundle, InstanceIsAStereoEffectWithoutMidiOrLatency)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Zun ora");

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    const auto description = instance->getPluginDescription();
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());

    instance->prepareToPlay (hostSampleRate, hostBlockSize);
    playSilentBlock (*instance);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    instance->releaseResources();
}

TEST_P (HostedBundle, AcceptsOnlyStereoInWithStereoOut)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    struct LayoutCase { Set input, output; bool supported; };

    const LayoutCase cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::stereo(), false },
    };

    for (const auto& layoutCase : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (layoutCase.input);
        layout.outputBuses.add (layoutCase.output);

        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), layoutCase.supported)
            << layoutCase.input.getDescription() << " in, " << layoutCase.output.getDescription() << " out";
    }

    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST_P (HostedBundle, HostSeesTheTwoParametersAndOnlyItsOwnBypassBesides)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);

    auto* width = findParameter (*instance, widthName);
    auto* bloom = findParameter (*instance, bloomName);
    ASSERT_NE (width, nullptr);
    ASSERT_NE (bloom, nullptr);
    EXPECT_LT (width->getParameterIndex(), bloom->getParameterIndex()) << "the width comes first";

    for (auto* parameter : instance->getParameters())
        if (parameter != width && parameter != bloom)
            EXPECT_EQ (parameter, instance->getBypassParameter())
                << "unexpected parameter '" << parameter->getName (1024) << "'";

    EXPECT_EQ (width->getDefaultValue(), 0.0f);
    EXPECT_EQ (width->getValue(), 0.0f);
    EXPECT_FALSE (width->isDiscrete());
    EXPECT_TRUE (width->isAutomatable());

    EXPECT_EQ (bloom->getDefaultValue(), 0.0f);
    EXPECT_EQ (bloom->getValue(), 0.0f);
    EXPECT_TRUE (bloom->isDiscrete());
    EXPECT_EQ (bloom->getNumSteps(), 2);
    EXPECT_TRUE (bloom->isAutomatable());
}

TEST_P (HostedBundle, WidthValueTexts)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);
    auto* width = findParameter (*instance, widthName);
    ASSERT_NE (width, nullptr);

    struct TextCase { float normalised; const char* pluginText; const char* plainNumber; };

    // The plain numbers are what a host shows where the format has no text call: the value in the
    // parameter's range, so they still show that the host sees the range 0 to 100.
    const TextCase cases[] {
        { 0.0f, "0.0%", "0" },
        { 0.375f, "37.5%", "37.5" },
        { 1.0f, "100.0%", "100" },
        { 0.5f, "50.0%", "50" },
        { 0.0104f, "1.0%", nullptr },
        { 0.9999f, "100.0%", nullptr },
    };

    for (const auto& textCase : cases)
    {
        const auto* expected = GetParam().pluginProvidesTexts ? textCase.pluginText : textCase.plainNumber;

        if (expected == nullptr)
            continue;

        EXPECT_EQ (width->getText (textCase.normalised, 1024), expected) << "getText (" << textCase.normalised << ")";

        width->setValueNotifyingHost (textCase.normalised);
        EXPECT_EQ (width->getCurrentValueAsText(), expected) << "after setting " << textCase.normalised;
    }

    if (GetParam().pluginProvidesTexts)
        EXPECT_EQ (width->getLabel(), "%");
}

TEST_P (HostedBundle, WidthTextParsing)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);
    auto* width = findParameter (*instance, widthName);
    ASSERT_NE (width, nullptr);

    struct ParseCase { const char* text; float normalised; };

    // Through the plug-in's own parser: only digits and the point are kept, then the range limits.
    const ParseCase pluginCases[] {
        { "37.5%", 0.375f }, { " 42 %", 0.42f }, { "50", 0.5f }, { ".5", 0.005f }, { "-12.5 %", 0.125f },
        { "1,5", 0.15f }, { "1e2", 0.12f }, { "1.2.3", 0.012f }, { "150", 1.0f }, { "abc", 0.0f },
        { "", 0.0f }, { "%", 0.0f },
    };

    // Parsed by the host as plain numbers in the range (out-of-range texts are left out: JUCE's LV2 host
    // asserts on them).
    const ParseCase plainCases[] { { "37.5", 0.375f }, { "100", 1.0f }, { "0", 0.0f }, { "50", 0.5f } };

    if (GetParam().pluginProvidesTexts)
        for (const auto& parseCase : pluginCases)
            EXPECT_NEAR (width->getValueForText (parseCase.text), parseCase.normalised, 1.0e-6f) << "'" << parseCase.text << "'";
    else
        for (const auto& parseCase : plainCases)
            EXPECT_NEAR (width->getValueForText (parseCase.text), parseCase.normalised, 1.0e-6f) << "'" << parseCase.text << "'";
}

TEST_P (HostedBundle, BloomSwitchValuesAndTexts)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);
    auto* bloom = findParameter (*instance, bloomName);
    ASSERT_NE (bloom, nullptr);

    EXPECT_EQ (bloom->getText (0.0f, 1024), "Off");
    EXPECT_EQ (bloom->getText (1.0f, 1024), "On");
    EXPECT_EQ (bloom->getValueForText ("On"), 1.0f);
    EXPECT_EQ (bloom->getValueForText ("Off"), 0.0f);

    for (const auto value : { 1.0f, 0.0f, 1.0f })
    {
        bloom->setValueNotifyingHost (value);
        EXPECT_EQ (bloom->getValue(), value);
        EXPECT_EQ (bloom->getCurrentValueAsText(), value > 0.5f ? "On" : "Off");
    }
}

TEST_P (HostedBundle, SavedStateRestoresIntoASecondInstance)
{
    constexpr float savedWidth = 0.375f, savedBloom = 1.0f;

    // The processor's own blob for these values, from the in-process reference.
    const RenderScenario scenario { "state", hostSampleRate, hostBlockSize, 0.0, { { 0, 0, savedWidth }, { 0, 1, savedBloom } } };
    juce::AudioBuffer<float> oneSilentBlock (2, hostBlockSize);
    oneSilentBlock.clear();
    juce::MemoryBlock referenceBlob;
    ASSERT_TRUE (renderReference (oneSilentBlock, scenario, &referenceBlob).has_value());
    ASSERT_GT (referenceBlob.getSize(), 8u);

    auto first = host.createInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (findParameter (*first, widthName), nullptr);
    ASSERT_NE (findParameter (*first, bloomName), nullptr);
    findParameter (*first, widthName)->setValueNotifyingHost (savedWidth);
    findParameter (*first, bloomName)->setValueNotifyingHost (savedBloom);
    first->prepareToPlay (hostSampleRate, hostBlockSize);
    playSilentBlock (*first);
    const auto saved = saveState (*first);
    first->releaseResources();

    const auto blob = processorBlobInHostState (GetParam(), saved);
    ASSERT_TRUE (blob.has_value()) << "no processor state inside the host's state";

    if (juce::String (GetParam().formatName) == "VST3")
        EXPECT_TRUE (startsWith (*blob, referenceBlob)) << blob->toString();
    else
        EXPECT_EQ (*blob, referenceBlob) << blob->toString();

    auto second = host.createInstance();
    ASSERT_NE (second, nullptr);
    ASSERT_NE (findParameter (*second, widthName), nullptr);
    ASSERT_NE (findParameter (*second, bloomName), nullptr);
    second->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    if (! GetParam().restoredValuesVisibleBeforeProcessing)
    {
        second->prepareToPlay (hostSampleRate, hostBlockSize);
        playSilentBlock (*second);
        second->releaseResources();
    }

    EXPECT_EQ (findParameter (*second, widthName)->getValue(), savedWidth);
    EXPECT_EQ (findParameter (*second, bloomName)->getValue(), savedBloom);
    EXPECT_EQ (saveState (*second), saved) << "the restored instance saves other bytes";
}

/** What a host does when it renders several sessions in one process: several instances alive at once, each
    prepared, played and saved, each restored from another's state, editors opened and closed, and
    everything torn down in another order than it was built, round after round. Under the address
    sanitizer this takes the wrapper's creation, state and teardown paths many times over. */
TEST_P (HostedBundle, SeveralInstancesComeAndGoInOneProcess)
{
    constexpr int rounds = 3;
    constexpr int instanceCount = 4;
    const auto input = makeTestMaterial (hostSampleRate, 0.5);

    // Editors only through VST3, as in HostedVst3Editor below, and not on screen: on a display without a
    // window manager (the tests' virtual one), a JUCE plug-in window inside a JUCE host fails on an X11
    // atom that only a window manager creates.
    const auto withEditors = juce::String (GetParam().formatName) == "VST3";

    auto widthFor = [] (int index) { return 0.25f * (float) (index % instanceCount + 1); };
    auto bloomFor = [] (int index) { return (float) (index % 2); };

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::vector<juce::MemoryBlock> states;

        for (int i = 0; i < instanceCount; ++i)
        {
            instances.push_back (host.createInstance());
            ASSERT_NE (instances.back(), nullptr);
            ASSERT_NE (findParameter (*instances.back(), widthName), nullptr);
            ASSERT_NE (findParameter (*instances.back(), bloomName), nullptr);
        }

        for (int i = 0; i < instanceCount; ++i)
        {
            const RenderScenario scenario { "session", hostSampleRate, hostBlockSize, 0.5,
                                            { { 0, 0, widthFor (i) }, { 0, 1, bloomFor (i) } } };
            const auto output = renderHosted (*instances[(size_t) i], input, scenario);

            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < output.getNumSamples(); ++n)
                    ASSERT_TRUE (std::isfinite (output.getSample (channel, n))) << "instance " << i << " sample " << n;

            states.push_back (saveState (*instances[(size_t) i]));
        }

        for (int i = 0; i < instanceCount; ++i)
        {
            auto& instance = *instances[(size_t) i];
            const auto& state = states[(size_t) (i + 1) % states.size()];
            instance.setStateInformation (state.getData(), (int) state.getSize());

            if (! GetParam().restoredValuesVisibleBeforeProcessing)
            {
                instance.prepareToPlay (hostSampleRate, hostBlockSize);
                playSilentBlock (instance);
                instance.releaseResources();
            }

            EXPECT_EQ (saveState (instance), state) << "instance " << i << " saves other bytes than it restored";

            // JUCE's LV2 host does not learn of a parameter restored to 0, the bloom switched off here;
            // the plug-in itself has the restored value, as its saved state shows.
            if (GetParam().restoredValuesVisibleBeforeProcessing)
            {
                EXPECT_EQ (findParameter (instance, widthName)->getValue(), widthFor (i + 1)) << "instance " << i;
                EXPECT_EQ (findParameter (instance, bloomName)->getValue(), bloomFor (i + 1)) << "instance " << i;
            }
        }

        std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;

        if (withEditors)
        {
            for (auto& instance : instances)
            {
                editors.emplace_back (instance->createEditorIfNeeded());
                ASSERT_NE (editors.back(), nullptr);
                EXPECT_EQ (editors.back()->getWidth(), 750);
            }
        }

        // Torn down out of order: every second editor first, then the rest; then the instances from the
        // middle outwards.
        for (size_t i = 1; i < editors.size(); i += 2)
            editors[i].reset();

        for (auto& editor : editors)
            editor.reset();

        for (const auto index : { 1, 2, 0, 3 })
            instances[(size_t) index].reset();
    }
}

//==============================================================================
class HostedRender : public testing::TestWithParam<std::tuple<BundleFormat, RenderScenario>>
{
};

namespace
{
    const RenderScenario renderScenarios[] {
        // Set up before playback: the width at 75 %, the bloom on.
        { "Width75BloomOn", 48000.0, 512, 5.0, { { 0, 0, 0.75f }, { 0, 1, 1.0f } } },
        // Automation while playing: changes reach the processor between blocks.
        { "AutomatedWhilePlaying", 48000.0, 512, 5.0,
          { { 0, 0, 0.2f }, { 100, 0, 0.9f }, { 100, 1, 1.0f }, { 250, 1, 0.0f }, { 250, 0, 0.5f }, { 400, 1, 1.0f } } },
        // Prepared at another rate and block size than the instance was created with; LV2 makes a new
        // plug-in instance for a new rate and carries the state over.
        { "OtherRateAndBlockSize", 44100.0, 480, 3.0, { { 0, 0, 1.0f }, { 0, 1, 1.0f } } },
    };

    std::string renderName (const testing::TestParamInfo<std::tuple<BundleFormat, RenderScenario>>& info)
    {
        return std::string (std::get<0> (info.param).formatName) + "_" + std::get<1> (info.param).name;
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostedRender,
                          testing::Combine (testing::Values (vst3Bundle, lv2Bundle), testing::ValuesIn (renderScenarios)),
                          renderName);

TEST_P (HostedRender, OutputIsBitIdenticalToTheInProcessProcessor)
{
    const auto& [bundle, scenario] = GetParam();
    const auto input = makeTestMaterial (scenario.sampleRate, scenario.seconds);

    const auto reference = renderReference (input, scenario);
    ASSERT_TRUE (reference.has_value());

    BundleHost host (bundle);
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (findParameter (*instance, widthName), nullptr);
    ASSERT_NE (findParameter (*instance, bloomName), nullptr);
    const auto hosted = renderHosted (*instance, input, scenario);

    EXPECT_TRUE (bitIdentical (hosted, *reference));

    // The comparison means something only if the plug-in changed the signal and kept it finite.
    float largestChange = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (hosted.getSample (channel, i))) << "channel " << channel << " sample " << i;
            largestChange = juce::jmax (largestChange, std::abs (hosted.getSample (channel, i) - input.getSample (channel, i)));
        }

    EXPECT_GT (largestChange, 0.01f) << "the hosted plug-in passed the signal through unchanged";
}

//==============================================================================
// Only through VST3: JUCE's LV2 host embeds a plug-in's X11 interface into a window of its own, which
// needs a display, and a JUCE host with a JUCE LV2 interface in one process fails on X11 atoms there.
TEST (HostedVst3Editor, OpensAtItsFixedSize)
{
    BundleHost host (vst3Bundle);
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 750);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_FALSE (editor->isResizable());
}
