#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The string IDs by which hosts, the saved state, the editor and the presets
// find the plug-in's parameters.
namespace ParameterIDs
{
inline constexpr const char* threshold = "threshold";
inline constexpr const char* attack    = "attack";
inline constexpr const char* release   = "release";
inline constexpr const char* knee      = "knee";
inline constexpr const char* dryWet    = "drywet";
inline constexpr const char* lumizer   = "lumizer";
inline constexpr const char* ratio     = "ratio";
inline constexpr const char* output    = "output";
inline constexpr const char* makeup    = "makeup";
inline constexpr const char* boost1    = "boost1";
inline constexpr const char* boost2    = "boost2";
inline constexpr const char* boost3    = "boost3";
inline constexpr const char* preset    = "preset";
} // namespace ParameterIDs

// The thirteen parameters in index order; the order is part of the host-facing
// interface and must not change.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
