// The built LV2 bundle as LV2 hosts built on lilv (jalv, Ardour) see it: what its Turtle files say about
// the plug-in and its parameters, and how the plug-in reports a restored state to the host.

#include "LilvHost.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    const std::string pluginUri = ZUNORA_LV2URI;
    const std::string builtBundle = ZUNORA_LV2_BUNDLE;

    /** A new folder of its own for one test (mkdtemp), removed with everything in it afterwards. */
    class TemporaryFolder
    {
    public:
        explicit TemporaryFolder (const char* prefix)
        {
            auto pattern = (fs::temp_directory_path() / (std::string (prefix) + "-XXXXXX")).string();

            if (::mkdtemp (pattern.data()) != nullptr)
                path = pattern;
        }

        ~TemporaryFolder()
        {
            std::error_code ignored;

            if (! path.empty())
                fs::remove_all (path, ignored);
        }

        TemporaryFolder (const TemporaryFolder&) = delete;
        TemporaryFolder& operator= (const TemporaryFolder&) = delete;

        const fs::path& get() const { return path; }

    private:
        fs::path path;
    };

    std::string canonical (const std::string& path)
    {
        std::error_code error;
        const auto result = fs::canonical (path, error);
        return error ? path : result.string();
    }

    /** The file path of a file: URI from lilv. */
    std::string pathOfFileUri (const LilvNode* node)
    {
        char* path = lilv_file_uri_parse (lilv_node_as_uri (node), nullptr);
        std::string result = path != nullptr ? path : "";
        lilv_free (path);
        return result;
    }

    /** The URI of the patch:writable parameter with this label. */
    std::string parameterWithLabel (const lilvhost::BundleWorld& world, const LilvPlugin& plugin, const std::string& label)
    {
        LilvNode* writable = world.uri (LV2_PATCH__writable);
        LilvNode* rdfsLabel = world.uri ("http://www.w3.org/2000/01/rdf-schema#label");
        LilvNodes* parameters = lilv_plugin_get_value (&plugin, writable);   // also loads the plug-in's data
        std::string found;

        LILV_FOREACH (nodes, i, parameters)
        {
            const auto* parameter = lilv_nodes_get (parameters, i);
            LilvNode* parameterLabel = lilv_world_get (world.get(), parameter, rdfsLabel, nullptr);

            if (parameterLabel != nullptr && label == lilv_node_as_string (parameterLabel))
                found = lilv_node_as_uri (parameter);

            lilv_node_free (parameterLabel);
        }

        lilv_nodes_free (parameters);
        lilv_node_free (rdfsLabel);
        lilv_node_free (writable);
        return found;
    }

    constexpr auto widthLabel = "ZUN ORA";
    constexpr auto bloomLabel = "RAINBOW BLOOM";

    //==============================================================================
    class Lv2BundleInLilv : public testing::Test
    {
    protected:
        lilvhost::BundleWorld world { builtBundle, ZUNORA_LV2_CORE_BUNDLE };
        const LilvPlugin* plugin = world.plugin (pluginUri);
    };

    TEST_F (Lv2BundleInLilv, OnlyTheBuiltBundleIsLoaded)
    {
        // main() points HOME and LV2_PATH at folders holding broken copies of the plug-in.
        ASSERT_EQ (lilv_plugins_size (world.plugins()), 1u);
        ASSERT_NE (plugin, nullptr);

        EXPECT_EQ (canonical (pathOfFileUri (lilv_plugin_get_bundle_uri (plugin))), canonical (builtBundle));
        EXPECT_EQ (fs::path (canonical (pathOfFileUri (lilv_plugin_get_library_uri (plugin)))).parent_path(),
                   fs::path (canonical (builtBundle)));
    }

    TEST_F (Lv2BundleInLilv, IsFiledAsASpatialPlugin)
    {
        ASSERT_NE (plugin, nullptr);

        const auto* pluginClass = lilv_plugin_get_class (plugin);
        EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__SpatialPlugin);

        // Still an lv2:Plugin in its own right, for hosts that look for exactly that type.
        LilvNode* rdfType = world.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        LilvNode* plainPlugin = world.uri (LV2_CORE__Plugin);
        EXPECT_TRUE (lilv_world_ask (world.get(), lilv_plugin_get_uri (plugin), rdfType, plainPlugin));
        lilv_node_free (plainPlugin);
        lilv_node_free (rdfType);
    }

    /** Hosts and checkers read the bounds of a float parameter as floats only when the Turtle literal is
        a decimal or a double; a plain 0 or 100 is an integer. */
    TEST_F (Lv2BundleInLilv, FloatParametersHaveFloatBounds)
    {
        ASSERT_NE (plugin, nullptr);

        struct Expected
        {
            const char* label;
            float defaultValue, minimum, maximum;
        };

        const Expected parameters[] { { widthLabel, 0.0f, 0.0f, 100.0f }, { bloomLabel, 0.0f, 0.0f, 1.0f } };
        LilvNode* range = world.uri ("http://www.w3.org/2000/01/rdf-schema#range");
        LilvNode* atomFloat = world.uri (LV2_ATOM__Float);

        for (const auto& expected : parameters)
        {
            SCOPED_TRACE (expected.label);
            const auto parameterUri = parameterWithLabel (world, *plugin, expected.label);
            ASSERT_FALSE (parameterUri.empty());
            LilvNode* parameter = world.uri (parameterUri);

            EXPECT_TRUE (lilv_world_ask (world.get(), parameter, range, atomFloat));

            for (const auto& [property, value] : { std::pair { LV2_CORE__default, expected.defaultValue },
                                                   std::pair { LV2_CORE__minimum, expected.minimum },
                                                   std::pair { LV2_CORE__maximum, expected.maximum } })
            {
                SCOPED_TRACE (property);
                LilvNode* predicate = world.uri (property);
                LilvNode* bound = lilv_world_get (world.get(), parameter, predicate, nullptr);

                ASSERT_NE (bound, nullptr);
                EXPECT_TRUE (lilv_node_is_float (bound)) << lilv_node_as_string (bound) << " is not a float literal";
                EXPECT_EQ (lilv_node_as_float (bound), value);

                lilv_node_free (bound);
                lilv_node_free (predicate);
            }

            lilv_node_free (parameter);
        }

        lilv_node_free (atomFloat);
        lilv_node_free (range);
    }

    //==============================================================================
    /** A host reopening a project: the state saved from one instance (width 75 %, bloom on, set by the host
        through patch:Set) goes to a state file; a new instance runs, gets that state restored, and runs on. */
    class Lv2StateRestore : public Lv2BundleInLilv
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (plugin, nullptr);
            ASSERT_FALSE (projectFolder.get().empty());

            widthUri = parameterWithLabel (world, *plugin, widthLabel);
            bloomUri = parameterWithLabel (world, *plugin, bloomLabel);
            ASSERT_FALSE (widthUri.empty());
            ASSERT_FALSE (bloomUri.empty());

            lilvhost::Instance saved (world, *plugin, uridMap);
            ASSERT_TRUE (saved.isValid()) << saved.problem();
            turnUp (saved);

            stateFile = saved.saveStateFile ((projectFolder.get() / "state").string());
            ASSERT_FALSE (stateFile.empty());
        }

        /** Width 75 % and bloom on, set as a host sets them, then one block played. */
        void turnUp (lilvhost::Instance& instance) const
        {
            instance.sendValue (widthUri, 75.0f);
            instance.sendValue (bloomUri, 1.0f);
            instance.run();
        }

        TemporaryFolder projectFolder { "zunora-lilv-project" };
        lilvhost::UridMap uridMap;
        std::string widthUri, bloomUri, stateFile;
    };

    testing::AssertionResult reportsExactly (const std::vector<lilvhost::ReportedValue>& reported,
                                             std::vector<lilvhost::ReportedValue> expected)
    {
        auto describe = [] (const std::vector<lilvhost::ReportedValue>& values)
        {
            std::string text;

            for (const auto& [property, value] : values)
                text += "  " + property + " = " + std::to_string (value) + "\n";

            return text.empty() ? std::string ("  nothing\n") : text;
        };

        auto remaining = reported;

        for (const auto& wanted : expected)
        {
            const auto match = std::find_if (remaining.begin(), remaining.end(), [&] (const auto& r)
                                             { return r.property == wanted.property && r.value == wanted.value; });
            if (match == remaining.end())
                return testing::AssertionFailure() << "the plug-in reported\n" << describe (reported)
                                                   << "instead of\n" << describe (expected);
            remaining.erase (match);
        }

        if (! remaining.empty())
            return testing::AssertionFailure() << "the plug-in also reported\n" << describe (remaining);

        return testing::AssertionSuccess();
    }

    TEST_F (Lv2StateRestore, NextRunReportsEachRestoredValue)
    {
        lilvhost::Instance reopened (world, *plugin, uridMap);
        ASSERT_TRUE (reopened.isValid()) << reopened.problem();

        // A fresh instance has nothing to report: whatever comes later comes from the restore.
        EXPECT_TRUE (reportsExactly (reopened.run(), {}));

        ASSERT_TRUE (reopened.restoreStateFile (stateFile));
        EXPECT_TRUE (reportsExactly (reopened.run(), { { widthUri, 75.0f }, { bloomUri, 1.0f } }));
    }

    TEST_F (Lv2StateRestore, RestoringValuesOfZeroReportsThemToo)
    {
        // A project saved with both controls at their lowest, reopened into an instance the host had
        // turned up: zero is a value to report like any other.
        lilvhost::Instance untouched (world, *plugin, uridMap);
        ASSERT_TRUE (untouched.isValid()) << untouched.problem();
        untouched.run();
        const auto lowestStateFile = untouched.saveStateFile ((projectFolder.get() / "lowest").string());
        ASSERT_FALSE (lowestStateFile.empty());

        lilvhost::Instance turnedUp (world, *plugin, uridMap);
        ASSERT_TRUE (turnedUp.isValid()) << turnedUp.problem();
        turnUp (turnedUp);

        ASSERT_TRUE (turnedUp.restoreStateFile (lowestStateFile));
        EXPECT_TRUE (reportsExactly (turnedUp.run(), { { widthUri, 0.0f }, { bloomUri, 0.0f } }));
    }

    TEST_F (Lv2StateRestore, RestoringTheStateInEffectReportsNothing)
    {
        lilvhost::Instance reopened (world, *plugin, uridMap);
        ASSERT_TRUE (reopened.isValid()) << reopened.problem();

        ASSERT_TRUE (reopened.restoreStateFile (stateFile));
        reopened.run();

        ASSERT_TRUE (reopened.restoreStateFile (stateFile));
        EXPECT_TRUE (reportsExactly (reopened.run(), {}));
    }

    //==============================================================================
    /** What an installation leaves in HOME and LV2_PATH, spoilt: a bundle with the plug-in's URI whose
        binary is garbage. A host that searched those folders would meet it. */
    void writeBrokenCopy (const fs::path& lv2Folder)
    {
        const auto bundle = lv2Folder / "Zun ora.lv2";
        fs::create_directories (bundle);

        std::ofstream (bundle / "manifest.ttl")
            << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
               "<" << pluginUri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <libZun%20ora.so> ;\n\trdfs:seeAlso <dsp.ttl> .\n";
        std::ofstream (bundle / "dsp.ttl")
            << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n"
               "<" << pluginUri << ">\n\ta lv2:Plugin ;\n\tdoap:name \"Zun ora (broken copy)\" .\n";
        std::ofstream (bundle / "libZun ora.so") << "not a shared object\n";
    }
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    TemporaryFolder decoys ("zunora-lilv-home");

    if (decoys.get().empty())
        return 1;

    writeBrokenCopy (decoys.get() / ".lv2");
    writeBrokenCopy (decoys.get() / "lv2-path");
    ::setenv ("HOME", decoys.get().c_str(), 1);
    ::setenv ("LV2_PATH", (decoys.get() / "lv2-path").c_str(), 1);

    return RUN_ALL_TESTS();
}
