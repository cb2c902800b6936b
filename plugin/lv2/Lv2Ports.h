#pragma once

// The LV2 plug-in's ports, by index: shared by the DSP, the UI and the
// program that writes the bundle's metadata. Indices are what hosts save in
// sessions and presets; a new port goes after the last one.

#include "ParameterTable.h"

#include <cstdint>

namespace lv2ports
{
inline constexpr const char* pluginUri = "urn:larkspur:vesper-comp";
inline constexpr const char* uiUri = "urn:larkspur:vesper-comp:UI";

// The key and type under which the saved state is stored: a base64 text of the
// processor's saved state.
inline constexpr const char* stateKey = "urn:larkspur:vesper-comp:StateString";

// The message the DSP sends its UI on the event output: every parameter's
// value (as a property keyed by the parameter's URI, a float), after a state
// was restored or when the UI asks with an empty message of the same type.
// After a restore it carries `restoredKey` true and only the values the
// restore made differ from the host's ports: changes made inside the plug-in,
// which the UI writes to those ports.
inline constexpr const char* parameterValuesType = "urn:larkspur:vesper-comp:ParameterValues";
inline constexpr const char* restoredKey = "urn:larkspur:vesper-comp:restored";

inline constexpr uint32_t numAudioChannels = 2;
inline constexpr uint32_t firstAudioInput = 0;
inline constexpr uint32_t firstAudioOutput = firstAudioInput + numAudioChannels;
inline constexpr uint32_t eventsIn = firstAudioOutput + numAudioChannels;
inline constexpr uint32_t eventsOut = eventsIn + 1;
inline constexpr uint32_t latency = eventsOut + 1;
inline constexpr uint32_t freeWheeling = latency + 1;
inline constexpr uint32_t enabled = freeWheeling + 1;
inline constexpr uint32_t firstParameter = enabled + 1;
inline constexpr uint32_t numParameters = (uint32_t) parameterTable.size();
inline constexpr uint32_t gainReduction = firstParameter + numParameters;
inline constexpr uint32_t numPorts = gainReduction + 1;

// The gain reduction port's range, in dB (the meter's reading: after attack and release).
inline constexpr float gainReductionMaximumDb = 60.0f;
} // namespace lv2ports
