#pragma once

// The URIDs the LV2 DSP and UI use, mapped once with the host's urid:map, or
// with a map of the plug-in's own for a host that offers none.

#include "Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

struct Lv2Urids
{
    // The data of the feature `uri` in a host's list (which may be null), or null.
    template <typename Data>
    static Data findFeature (const LV2_Feature* const* features, const char* uri) noexcept
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return static_cast<Data> ((*feature)->data);
        return nullptr;
    }

    static Lv2Urids fromFeatures (const LV2_Feature* const* features)
    {
        const auto* hostMap = findFeature<const LV2_URID_Map*> (features, LV2_URID__map);
        return Lv2Urids (hostMap != nullptr ? *hostMap : ownMap());
    }

    explicit Lv2Urids (const LV2_URID_Map& m) : map (m)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i] = mapped ((std::string (lv2ports::pluginUri) + ":" + parameterTable[i].id).c_str());
    }

    LV2_URID mapped (const char* uri) const { return map.map (map.handle, uri); }

    LV2_URID_Map map;
    const LV2_URID atomBool = mapped (LV2_ATOM__Bool), atomInt = mapped (LV2_ATOM__Int), atomLong = mapped (LV2_ATOM__Long),
                   atomFloat = mapped (LV2_ATOM__Float), atomDouble = mapped (LV2_ATOM__Double),
                   atomString = mapped (LV2_ATOM__String), atomSequence = mapped (LV2_ATOM__Sequence),
                   atomObject = mapped (LV2_ATOM__Object), atomBlank = mapped (LV2_ATOM__Blank),
                   atomEventTransfer = mapped (LV2_ATOM__eventTransfer),
                   maxBlockLength = mapped (LV2_BUF_SIZE__maxBlockLength),
                   nominalBlockLength = mapped (LV2_BUF_SIZE__nominalBlockLength),
                   stateKey = mapped (lv2ports::stateKey), parameterValues = mapped (lv2ports::parameterValuesType),
                   restored = mapped (lv2ports::restoredKey);
    // Each parameter's URI: the plug-in's URI, a colon and the parameter's ID.
    std::array<LV2_URID, lv2ports::numParameters> parameters {};

private:
    // For a host without urid:map (ecasound offers no features at all).
    static const LV2_URID_Map& ownMap()
    {
        struct Map
        {
            std::mutex mutex;
            std::vector<std::string> uris;
            const LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
            {
                auto& self = *static_cast<Map*> (handle);
                const std::scoped_lock lock { self.mutex };
                auto it = std::find (self.uris.begin(), self.uris.end(), uri);
                if (it == self.uris.end())
                    it = self.uris.emplace (self.uris.end(), uri);
                return (LV2_URID) (it - self.uris.begin() + 1);
            } };
        };
        static Map instance;
        return instance.feature;
    }
};
