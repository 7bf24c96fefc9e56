#pragma once

// A small LV2 host on lilv, the library that LV2 hosts such as jalv and Ardour are built on. It sees the
// built bundle as those hosts see it: lilv reads the bundle's Turtle files, the plug-in binary is loaded
// and run through LV2's C interface, parameters travel as patch:Set messages on the atom ports and states
// go through lilv's state functions, files on disk included.
//
// Only the built bundle is ever loaded (lilv_world_load_bundle); nothing searches LV2_PATH or ~/.lv2, so an
// installed copy of the plug-in cannot take its place.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lilvhost
{
    /** The host's URID map: URIs get consecutive numbers from 1 in the order they are first asked for. */
    class UridMap
    {
    public:
        UridMap();

        LV2_URID map (const char* uri);
        const char* unmap (LV2_URID urid) const;

        LV2_URID_Map* mapFeatureData() { return &mapData; }
        LV2_URID_Unmap* unmapFeatureData() { return &unmapData; }

    private:
        mutable std::mutex lock;
        std::map<std::string, LV2_URID> ids;
        std::vector<std::unique_ptr<std::string>> uris;
        LV2_URID_Map mapData;
        LV2_URID_Unmap unmapData;
    };

    /** A lilv world that holds the built bundle and the LV2 core vocabulary (for plug-in classes), nothing else. */
    class BundleWorld
    {
    public:
        BundleWorld (const std::string& bundleFolder, const std::string& coreVocabularyFolder);
        ~BundleWorld();

        BundleWorld (const BundleWorld&) = delete;
        BundleWorld& operator= (const BundleWorld&) = delete;

        LilvWorld* get() const { return world; }

        /** All plug-ins lilv knows of. */
        const LilvPlugins* plugins() const { return lilv_world_get_all_plugins (world); }

        /** The plug-in with this URI, or null. */
        const LilvPlugin* plugin (const std::string& uri) const;

        /** A new URI node; the caller owns it. */
        LilvNode* uri (const std::string& text) const { return lilv_new_uri (world, text.c_str()); }

    private:
        LilvWorld* world = nullptr;
    };

    /** A patch:Set the plug-in sent: which property (as a URI) and its float value. */
    struct ReportedValue
    {
        std::string property;
        float value;
    };

    /** One running instance of a plug-in, with every port connected. */
    class Instance
    {
    public:
        static constexpr double sampleRate = 48000.0;
        static constexpr uint32_t blockSize = 256;

        /** Instantiates and activates the plug-in; check isValid() afterwards. */
        Instance (const BundleWorld& world, const LilvPlugin& plugin, UridMap& uridMap);
        ~Instance();

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        bool isValid() const { return instance != nullptr; }

        /** Why instantiating failed, or the required features this host lacks. */
        const std::string& problem() const { return problemText; }

        /** Queues a patch:Set of the property (a URI) to the value for the next run. */
        void sendValue (const std::string& property, float value);

        /** Runs one block of silence, delivering the queued messages; returns the patch:Set messages the
            plug-in sent in that block, in their order. */
        std::vector<ReportedValue> run();

        /** Saves the plug-in's state (its input port values and its own properties) into the folder as a
            host saves it with a project: a state.ttl file, plus a manifest. Returns the state file's path,
            or an empty text when saving failed. */
        std::string saveStateFile (const std::string& folder);

        /** Reads a state file and restores it into the instance, between two runs, as a host does when it
            reopens a project. Returns false when the file could not be read. */
        bool restoreStateFile (const std::string& path);

    private:
        struct AtomBuffer
        {
            std::vector<uint64_t> storage = std::vector<uint64_t> (capacityBytes / sizeof (uint64_t));
            LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
        };

        static constexpr size_t capacityBytes = 32768;

        void connectPorts();
        void prepareAtomBuffers();
        static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
        static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type);

        const BundleWorld& world;
        const LilvPlugin& plugin;
        UridMap& uridMap;

        std::vector<float> silentInput = std::vector<float> (blockSize, 0.0f);
        std::vector<std::vector<float>> audioOutputs;
        std::vector<std::unique_ptr<float>> controlStorage;
        std::map<std::string, float*> controlBySymbol;
        AtomBuffer atomInput, atomOutput;
        std::vector<std::pair<std::string, float>> queued;

        int32_t maxBlockLength = static_cast<int32_t> (blockSize);
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureStorage;
        std::vector<const LV2_Feature*> features;

        std::string problemText;
        LilvInstance* instance = nullptr;
    };
}
