/*
 * Implements a small LV2 host on lilv. UridMap hands out URIDs to plug-ins through the C callback
 * structs its constructor fills in. BundleWorld builds a lilv world from the core vocabulary plus
 * one bundle. Instance checks the required features, instantiates the plug-in, connects every port
 * to buffers it owns and then activates it. Each run() forges the queued patch:Set messages into
 * the input atom sequence, runs one block and reads patch:Set messages back from the output
 * sequence, while state save and restore pass control port values through the
 * getPortValue/setPortValue callbacks, keyed by port symbol.
 */
#include "LilvHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>

namespace lilvhost
{
    //==============================================================================
    UridMap::UridMap()
    {
        mapData.handle = this;
        // The captureless lambda converts to the plain function pointer LV2 expects, and the
        // handle carries this object back into map().
        mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        {
            return static_cast<UridMap*> (handle)->map (uri);
        };

        unmapData.handle = this;
        unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
        {
            return static_cast<const UridMap*> (handle)->unmap (urid);
        };
    }

    LV2_URID UridMap::map (const char* uri)
    {
        const std::lock_guard<std::mutex> guard (lock);

        // A URI asked for again gets its old id. A new URI's id is its 1-based position in uris,
        // so the first URI gets 1 and the second gets 2, and 0, which LV2 reserves for no URID, is
        // never handed out.
        if (const auto found = ids.find (uri); found != ids.end())
            return found->second;

        // Each string sits behind its own unique_ptr, so the c_str() pointer that unmap returns
        // stays valid when the vector grows.
        uris.push_back (std::make_unique<std::string> (uri));
        const auto urid = static_cast<LV2_URID> (uris.size());
        ids.emplace (uri, urid);
        return urid;
    }

    const char* UridMap::unmap (LV2_URID urid) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Ids outside 1..size, 0 included, give null instead of indexing past the vector.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    //==============================================================================
    namespace
    {
        void loadBundle (LilvWorld* world, const std::string& folder)
        {
            // A bundle URI names a folder and ends in a slash, so "a/b" becomes "a/b/".
            const auto withSlash = folder.back() == '/' ? folder : folder + "/";
            LilvNode* bundle = lilv_new_file_uri (world, nullptr, withSlash.c_str());
            lilv_world_load_bundle (world, bundle);
            lilv_node_free (bundle);
        }
    }

    BundleWorld::BundleWorld (const std::string& bundleFolder, const std::string& coreVocabularyFolder)
        : world (lilv_world_new())
    {
        // The core vocabulary declares lv2:Plugin's subclasses; without it lilv files every plug-in as a
        // plain lv2:Plugin. It describes no plug-in, so the built bundle stays the only one.
        loadBundle (world, coreVocabularyFolder);
        // This reads the specification data loaded so far, so it has to follow the core
        // vocabulary's loadBundle and precede the plug-in bundle.
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);

        loadBundle (world, bundleFolder);
    }

    BundleWorld::~BundleWorld()
    {
        lilv_world_free (world);
    }

    const LilvPlugin* BundleWorld::plugin (const std::string& uriText) const
    {
        LilvNode* pluginUri = uri (uriText);
        // The found plug-in belongs to the world's collection, so only the temporary URI node is
        // freed. The result is null when no plug-in has that URI.
        const auto* found = lilv_plugins_get_by_uri (plugins(), pluginUri);
        lilv_node_free (pluginUri);
        return found;
    }

    //==============================================================================
    Instance::Instance (const BundleWorld& worldIn, const LilvPlugin& pluginIn, UridMap& uridMapIn)
        : world (worldIn), plugin (pluginIn), uridMap (uridMapIn)
    {
        // The single option points at the maxBlockLength member (256) as an atom:Int. The all-zero
        // entry ends the array, as LV2 options require.
        options = { { LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                      uridMap.map (LV2_ATOM__Int), &maxBlockLength },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

        // featureStorage is filled before features takes pointers into it and is never resized
        // afterwards, so those pointers stay valid. boundedBlockLength carries no data; offering
        // it promises that no block exceeds maxBlockLength.
        featureStorage = { { LV2_URID__map, uridMap.mapFeatureData() },
                           { LV2_URID__unmap, uridMap.unmapFeatureData() },
                           { LV2_OPTIONS__options, options.data() },
                           { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

        for (const auto& feature : featureStorage)
            features.push_back (&feature);

        // The feature array handed to lilv must end with null.
        features.push_back (nullptr);

        // A host refuses a plug-in that requires a feature it does not offer.
        LilvNodes* required = lilv_plugin_get_required_features (&plugin);

        LILV_FOREACH (nodes, i, required)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (required, i));

            // Matching is by URI text against the offered features only, and every missing feature
            // adds its own line, not just the first.
            if (std::none_of (featureStorage.begin(), featureStorage.end(), [&] (const LV2_Feature& f) { return uri == f.URI; }))
                problemText += "required feature not offered: " + uri + "\n";
        }

        lilv_nodes_free (required);

        // When anything is missing, nothing is instantiated, so isValid() is false and problem()
        // lists the missing features.
        if (! problemText.empty())
            return;

        instance = lilv_plugin_instantiate (&plugin, sampleRate, features.data());

        if (instance == nullptr)
        {
            problemText = "lilv_plugin_instantiate failed";
            return;
        }

        // connectPorts calls lilv_instance_connect_port, so it needs the instance created just
        // above.
        connectPorts();

        // A port of an unknown kind frees the instance before activation, so the destructor finds
        // null and never deactivates an instance that was not activated.
        if (! problemText.empty())
        {
            lilv_instance_free (instance);
            instance = nullptr;
            return;
        }

        lilv_instance_activate (instance);
    }

    Instance::~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    void Instance::connectPorts()
    {
        LilvNode* audioPort = world.uri (LV2_CORE__AudioPort);
        LilvNode* controlPort = world.uri (LV2_CORE__ControlPort);
        LilvNode* atomPort = world.uri (LV2_ATOM__AtomPort);
        LilvNode* inputPort = world.uri (LV2_CORE__InputPort);
        LilvNode* connectionOptional = world.uri (LV2_CORE__connectionOptional);

        const auto numPorts = lilv_plugin_get_num_ports (&plugin);
        std::vector<float> defaults (numPorts);
        // Only defaults are wanted, so minimum and maximum are null. A port without a default
        // reads as NaN, which becomes 0 below.
        lilv_plugin_get_port_ranges_float (&plugin, nullptr, nullptr, defaults.data());

        for (uint32_t index = 0; index < numPorts; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (&plugin, index);
            const auto isInput = lilv_port_is_a (&plugin, port, inputPort);
            void* data = nullptr;

            if (lilv_port_is_a (&plugin, port, audioPort))
            {
                if (isInput)
                {
                    // Every audio input shares the same block of 256 zeros.
                    data = silentInput.data();
                }
                else
                {
                    // Each output gets its own 256-sample buffer. Growing the outer vector moves
                    // the inner vectors without moving their data, so the pointers already
                    // connected stay valid.
                    audioOutputs.emplace_back (blockSize, 0.0f);
                    data = audioOutputs.back().data();
                }
            }
            else if (lilv_port_is_a (&plugin, port, controlPort))
            {
                // Each control value is a separate heap float, so its address stays fixed while
                // controlStorage grows. controlBySymbol lets the state callbacks reach it by port
                // symbol.
                controlStorage.push_back (std::make_unique<float> (std::isnan (defaults[index]) ? 0.0f : defaults[index]));
                data = controlStorage.back().get();
                controlBySymbol[lilv_node_as_string (lilv_port_get_symbol (&plugin, port))] = controlStorage.back().get();
            }
            else if (lilv_port_is_a (&plugin, port, atomPort))
            {
                // All atom inputs share atomInput and all atom outputs share atomOutput.
                data = isInput ? atomInput.sequence() : atomOutput.sequence();
            }
            else if (! lilv_port_has_property (&plugin, port, connectionOptional))
            {
                // Ports of unknown kinds that are marked connectionOptional are not reported and
                // get null below.
                problemText += "port " + std::to_string (index) + " is of a kind this host does not know\n";
            }

            lilv_instance_connect_port (instance, index, data);
        }

        for (auto* node : { audioPort, controlPort, atomPort, inputPort, connectionOptional })
            lilv_node_free (node);
    }

    void Instance::sendValue (const std::string& property, float value)
    {
        // Nothing reaches the plug-in until the next run(). Two sends for the same property queue
        // two messages, in order.
        queued.emplace_back (property, value);
    }

    void Instance::prepareAtomBuffers()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, uridMap.mapFeatureData());
        // The forge writes the input sequence over the 32768-byte atomInput buffer, replacing
        // whatever the last run held.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomInput.sequence()), capacityBytes);

        LV2_Atom_Forge_Frame sequenceFrame;
        // Unit 0 stamps events in audio frames, and every message below is placed at frame 0, the
        // start of the block.
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

        for (const auto& [property, value] : queued)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, uridMap.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, uridMap.map (LV2_PATCH__property));
            // Mapping the property URI here gives it a URID if it had none, so any URI text can be
            // sent.
            lv2_atom_forge_urid (&forge, uridMap.map (property.c_str()));
            lv2_atom_forge_key (&forge, uridMap.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }

        lv2_atom_forge_pop (&forge, &sequenceFrame);
        // Clearing the queue means each message is delivered in exactly one block.
        queued.clear();

        // An output sequence starts as an empty chunk whose size is the room the plug-in may fill.
        auto* output = atomOutput.sequence();
        // The plug-in may write 32768 - 8 = 32760 bytes after the atom header.
        output->atom.size = static_cast<uint32_t> (capacityBytes - sizeof (LV2_Atom));
        output->atom.type = uridMap.map (LV2_ATOM__Chunk);
    }

    std::vector<ReportedValue> Instance::run()
    {
        prepareAtomBuffers();
        lilv_instance_run (instance, blockSize);

        std::vector<ReportedValue> reported;
        const auto* output = atomOutput.sequence();

        // A plug-in that wrote nothing leaves the type as atom:Chunk, and then an empty list is
        // returned.
        if (output->atom.type != uridMap.map (LV2_ATOM__Sequence))
            return reported;

        const auto objectType = uridMap.map (LV2_ATOM__Object);
        const auto patchSet = uridMap.map (LV2_PATCH__Set);
        const auto patchProperty = uridMap.map (LV2_PATCH__property);
        const auto patchValue = uridMap.map (LV2_PATCH__value);
        const auto uridType = uridMap.map (LV2_ATOM__URID);
        const auto floatType = uridMap.map (LV2_ATOM__Float);

        LV2_ATOM_SEQUENCE_FOREACH (output, event)
        {
            if (event->body.type != objectType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != patchSet)
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

            // A patch:Set without a URID property and a float value is still reported, with a
            // placeholder name and NaN. Because NaN equals nothing, any comparison with an
            // expected value fails.
            if (property == nullptr || property->type != uridType || value == nullptr || value->type != floatType)
            {
                reported.push_back ({ "(malformed patch:Set)", std::nanf ("") });
                continue;
            }

            // A URID this map never issued is reported as "(unmapped)".
            const auto* propertyUri = uridMap.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            reported.push_back ({ propertyUri != nullptr ? propertyUri : "(unmapped)",
                                  reinterpret_cast<const LV2_Atom_Float*> (value)->body });
        }

        return reported;
    }

    //==============================================================================
    const void* Instance::getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        // self is the Instance pointer that saveStateFile and restoreStateFile pass to lilv as
        // user data.
        auto& host = *static_cast<Instance*> (self);
        const auto found = host.controlBySymbol.find (symbol);

        if (found == host.controlBySymbol.end())
            return nullptr;

        *size = sizeof (float);
        *type = host.uridMap.map (LV2_ATOM__Float);
        return found->second;
    }

    void Instance::setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& host = *static_cast<Instance*> (self);
        const auto found = host.controlBySymbol.find (symbol);

        // A value of another type or size is ignored, and the port keeps its previous value.
        if (found != host.controlBySymbol.end() && type == host.uridMap.map (LV2_ATOM__Float) && size == sizeof (float))
            *found->second = *static_cast<const float*> (value);
    }

    std::string Instance::saveStateFile (const std::string& folder)
    {
        // The folder is passed as the save directory, with no scratch, copy or link folders.
        // Control port values come from getPortValue.
        LilvState* state = lilv_state_new_from_instance (&plugin, instance, uridMap.mapFeatureData(),
                                                         nullptr, nullptr, nullptr, folder.c_str(),
                                                         getPortValue, this,
                                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                         features.data());
        if (state == nullptr)
            return {};

        // lilv writes state.ttl plus a manifest into the folder and returns 0 on success.
        const auto saved = lilv_state_save (world.get(), uridMap.mapFeatureData(), uridMap.unmapFeatureData(),
                                            state, nullptr, folder.c_str(), "state.ttl");
        lilv_state_free (state);
        // The path is built from the folder, so "/tmp/p/state" gives "/tmp/p/state/state.ttl".
        return saved == 0 ? folder + "/state.ttl" : std::string();
    }

    bool Instance::restoreStateFile (const std::string& path)
    {
        LilvState* state = lilv_state_new_from_file (world.get(), uridMap.mapFeatureData(), nullptr, path.c_str());

        if (state == nullptr)
            return false;

        // Control values arrive through setPortValue. The restore itself reports no result, so
        // true only means the file was read.
        lilv_state_restore (state, instance, setPortValue, this, 0, features.data());
        lilv_state_free (state);
        return true;
    }
}
