#pragma once

// The first LV2 UI a plug-in lists, loaded as hosts load it: its binary opened
// with dlopen and its descriptor found by URI. Shared by the host tests and
// the ThreadSanitizer test, which embed the UI in a host's window.

#include <lilv/lilv.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <string>

class Lv2UiLibrary
{
public:
    explicit Lv2UiLibrary (const LilvPlugin* plugin)
    {
        auto* uis = lilv_plugin_get_uis (plugin);
        const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        const std::string uri = lilv_node_as_uri (lilv_ui_get_uri (ui));
        library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        lilv_free (path);
        lilv_uis_free (uis);
        if (library == nullptr)
            return;

        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        for (uint32_t i = 0; entry != nullptr && (descriptor = entry (i)) != nullptr; ++i)
            if (uri == descriptor->URI)
                break;
    }

    ~Lv2UiLibrary()
    {
        if (library != nullptr)
            dlclose (library);
    }

    Lv2UiLibrary (const Lv2UiLibrary&) = delete;
    Lv2UiLibrary& operator= (const Lv2UiLibrary&) = delete;

    // Null when the binary did not load or lists no UI of that URI.
    const LV2UI_Descriptor* descriptor = nullptr;

private:
    void* library = nullptr;
};
