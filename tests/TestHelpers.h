#pragma once

#include "PluginProcessor.h"

// Sets a parameter to a plain value the way a host does: normalised through
// its own range, then written with setValueNotifyingHost.
inline void setPlain (LarkspurAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plain (LarkspurAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
