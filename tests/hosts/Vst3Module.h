#pragma once

// A VST3 bundle's binary (the built one, VESPER_VST3_BINARY, unless told) loaded as a host loads it:
// dlopen, ModuleEntry, the factory; the plug-in's audio effect class found by
// its category.

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <string>

struct Vst3Module
{
    explicit Vst3Module (const char* binary = VESPER_VST3_BINARY)
    {
        const auto path = juce::File (binary);
        handle = dlopen (path.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        if (auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")); entry == nullptr || ! entry (handle))
            return;
        entered = true;
        if (auto* getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory")))
            factory = getFactory();
    }

    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")) ();
        if (handle != nullptr)
            dlclose (handle);
    }

    // The plug-in's audio effect class, as a host finds it.
    Steinberg::Vst::IComponent* createComponent() const
    {
        using namespace Steinberg;
        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) != kResultOk || std::string (info.category) != kVstAudioEffectClass)
                continue;
            void* component = nullptr;
            if (factory->createInstance (info.cid, Vst::IComponent_iid, &component) == kResultOk)
                return static_cast<Vst::IComponent*> (component);
        }
        return nullptr;
    }

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};
