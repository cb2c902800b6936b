// vesper-lv2-ttl BUNDLE_DIR DSP_BINARY UI_BINARY VERSION
//
// Writes the LV2 bundle's metadata (manifest.ttl, dsp.ttl, ui.ttl) from the
// parameter table and the port layout the binaries use, at build time. The
// text keeps the layout hosts have saved sessions against: port indices,
// symbols, names, ranges, defaults and properties, and the UI's URI.

#include "ParameterTable.h"
#include "lv2/Lv2Ports.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// A number as Turtle reads it, in the fewest digits that give the float back.
std::string number (float value)
{
    if (value == std::trunc (value) && std::abs (value) < 1.0e7f)
        return std::to_string ((long) value);

    for (int digits = 1; digits <= 9; ++digits)
    {
        std::ostringstream text;
        text.precision (digits);
        text << value;
        if (std::stof (text.str()) == value)
            return text.str();
    }
    return std::to_string (value);
}

// A binary's file name as a relative URI: spaces escaped.
std::string uriOf (const std::string& fileName)
{
    std::string uri;
    for (const auto c : fileName)
        uri += c == ' ' ? std::string ("%20") : std::string (1, c);
    return uri;
}

// The unit a parameter's number is in, where it has one.
const char* unitOf (const ParameterInfo& info)
{
    for (const auto* id : { ParameterIDs::threshold, ParameterIDs::knee, ParameterIDs::output, ParameterIDs::makeup })
        if (std::strcmp (info.id, id) == 0)
            return "units:db";
    for (const auto* id : { ParameterIDs::attack, ParameterIDs::release })
        if (std::strcmp (info.id, id) == 0)
            return "units:ms";
    return nullptr;
}

std::string manifest (const std::string& dspBinary, const std::string& uiBinary)
{
    std::ostringstream os;
    os << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
          "\n"
          "<" << lv2ports::pluginUri << ">\n"
          "\ta lv2:Plugin ;\n"
          "\tlv2:binary <" << uriOf (dspBinary) << "> ;\n"
          "\trdfs:seeAlso <dsp.ttl> .\n"
          "\n"
          "<" << lv2ports::uiUri << ">\n"
          "\ta ui:X11UI ;\n"
          "\tlv2:binary <" << uriOf (uiBinary) << "> ;\n"
          "\trdfs:seeAlso <ui.ttl> .\n"
          "\n";
    return os.str();
}

void writeAudioPort (std::ostream& os, bool input, int channel)
{
    const auto index = (input ? lv2ports::firstAudioInput : lv2ports::firstAudioOutput) + (uint32_t) channel;
    const auto* direction = input ? "in" : "out";
    os << "\t\ta lv2:" << (input ? "Input" : "Output") << "Port , lv2:AudioPort ;\n"
       << "\t\tlv2:index " << index << " ;\n"
       << "\t\tlv2:symbol \"audio_" << direction << "_" << channel + 1 << "\" ;\n"
       << "\t\tlv2:name \"Audio " << (input ? "In" : "Out") << " " << channel + 1 << "\" ;\n"
       << "\t\tpg:group plug:" << (input ? "input" : "output") << "_group_1 ;\n"
       << "\t\tlv2:designation <http://lv2plug.in/ns/ext/port-groups#" << (channel == 0 ? "left" : "right") << "> ;\n";
}

void writeParameterPort (std::ostream& os, uint32_t index, const ParameterInfo& info)
{
    os << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
       << "\t\tlv2:index " << lv2ports::firstParameter + index << " ;\n"
       << "\t\tlv2:symbol \"" << info.id << "\" ;\n"
       << "\t\tlv2:name \"" << info.name << "\" ;\n"
       << "\t\tlv2:default " << number (info.defaultValue) << " ;\n"
       << "\t\tlv2:minimum " << number (info.min) << " ;\n"
       << "\t\tlv2:maximum " << number (info.max) << " ;\n";
    if (info.kind == ParameterKind::toggle)
        os << "\t\tlv2:portProperty lv2:toggled ;\n";
    else if (info.kind == ParameterKind::wholeNumber)
        os << "\t\tlv2:portProperty lv2:integer ;\n";
    if (const auto* unit = unitOf (info))
        os << "\t\tunits:unit " << unit << " ;\n";
}

std::string dsp (const std::string& version)
{
    std::ostringstream os;
    os << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
          "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
          "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
          "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
          "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
          "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
          "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
          "@prefix plug:  <" << lv2ports::pluginUri << ":> .\n"
          "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
          "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
          "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
          "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
          "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
          "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
          "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
          "\n"
          "plug:input_group_1\n"
          "\ta pg:InputGroup ;\n"
          "\tlv2:name \"Input\" ;\n"
          "\tlv2:symbol \"input_group_1\" .\n"
          "\n"
          "plug:output_group_1\n"
          "\ta pg:OutputGroup ;\n"
          "\tlv2:name \"Output\" ;\n"
          "\tlv2:symbol \"output_group_1\" .\n"
          "\n"
          "<" << lv2ports::pluginUri << ">\n"
          "\tui:ui <" << lv2ports::uiUri << "> ;\n"
          "\ta lv2:Plugin , lv2:CompressorPlugin ;\n"
          "\tdoap:name \"Vesper Comp\" ;\n"
          "\tdoap:description \"Vesper Comp\" ;\n"
          "\tlv2:minorVersion 0 ;\n"
          "\tlv2:microVersion 0 ;\n"
          "\tdoap:license <http://spdx.org/licenses/AGPL-3.0-or-later> ;\n"
          "\tlv2:project plug:project ;\n"
          "\tlv2:optionalFeature\n"
          "\t\tlv2:hardRTCapable ,\n"
          "\t\turid:map ,\n"
          "\t\topts:options ,\n"
          "\t\tbufs:boundedBlockLength ;\n"
          "\tlv2:extensionData\n"
          "\t\tstate:interface ;\n"
          "\tpg:mainInput plug:input_group_1 ;\n"
          "\tpg:mainOutput plug:output_group_1 ;\n"
          "\tlv2:port [\n";

    for (int channel = 0; channel < (int) lv2ports::numAudioChannels; ++channel)
    {
        writeAudioPort (os, true, channel);
        os << "\t] , [\n";
    }
    for (int channel = 0; channel < (int) lv2ports::numAudioChannels; ++channel)
    {
        writeAudioPort (os, false, channel);
        os << "\t] , [\n";
    }

    os << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
          "\t\trsz:minimumSize 9128 ;\n"
          "\t\tatom:bufferType atom:Sequence ;\n"
          "\t\tatom:supports\n"
          "\t\t\tpatch:Message ,\n"
          "\t\t\ttime:Position ;\n"
          "\t\tlv2:designation lv2:control ;\n"
          "\t\tlv2:index " << lv2ports::eventsIn << " ;\n"
          "\t\tlv2:symbol \"in\" ;\n"
          "\t\tlv2:portProperty lv2:connectionOptional ;\n"
          "\t\tlv2:name \"In\" ;\n"
          "\t] , [\n"
          "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
          "\t\trsz:minimumSize 9128 ;\n"
          "\t\tatom:bufferType atom:Sequence ;\n"
          "\t\tatom:supports\n"
          "\t\t\tpatch:Message ;\n"
          "\t\tlv2:designation lv2:control ;\n"
          "\t\tlv2:index " << lv2ports::eventsOut << " ;\n"
          "\t\tlv2:symbol \"out\" ;\n"
          "\t\tlv2:portProperty lv2:connectionOptional ;\n"
          "\t\tlv2:name \"Out\" ;\n"
          "\t] , [\n"
          "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
          "\t\tlv2:designation lv2:latency ;\n"
          "\t\tlv2:symbol \"latency\" ;\n"
          "\t\tlv2:name \"Latency\" ;\n"
          "\t\tlv2:index " << lv2ports::latency << " ;\n"
          "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
          "\t\tunits:unit units:frame ;\n"
          "\t] , [\n"
          "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
          "\t\tlv2:designation lv2:freeWheeling ;\n"
          "\t\tlv2:symbol \"freeWheeling\" ;\n"
          "\t\tlv2:name \"Free Wheeling\" ;\n"
          "\t\tlv2:default 0.0 ;\n"
          "\t\tlv2:minimum 0.0 ;\n"
          "\t\tlv2:maximum 1.0 ;\n"
          "\t\tlv2:index " << lv2ports::freeWheeling << " ;\n"
          "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
          "\t] , [\n"
          "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
          "\t\tlv2:designation lv2:enabled ;\n"
          "\t\tlv2:symbol \"enabled\" ;\n"
          "\t\tlv2:name \"Enabled\" ;\n"
          "\t\tlv2:default 1.0 ;\n"
          "\t\tlv2:minimum 0.0 ;\n"
          "\t\tlv2:maximum 1.0 ;\n"
          "\t\tlv2:index " << lv2ports::enabled << " ;\n"
          "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";

    for (uint32_t i = 0; i < lv2ports::numParameters; ++i)
    {
        os << "\t] , [\n";
        writeParameterPort (os, i, parameterTable[i]);
    }

    os << "\t] , [\n"
          "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
          "\t\tlv2:index " << lv2ports::gainReduction << " ;\n"
          "\t\tlv2:symbol \"gain_reduction\" ;\n"
          "\t\tlv2:name \"Gain reduction\" ;\n"
          "\t\tlv2:default 0 ;\n"
          "\t\tlv2:minimum 0 ;\n"
          "\t\tlv2:maximum " << number (lv2ports::gainReductionMaximumDb) << " ;\n"
          "\t\tunits:unit units:db ;\n"
          "\t] ;\n"
          "\topts:supportedOption\n"
          "\t\tbufs:maxBlockLength ,\n"
          "\t\tbufs:nominalBlockLength .\n"
          "\n"
          "plug:project\n"
          "\ta doap:Project ;\n"
          "\tdoap:name \"Vesper Comp\" ;\n"
          "\tdoap:license <http://spdx.org/licenses/AGPL-3.0-or-later> ;\n"
          "\tdoap:maintainer [\n"
          "\t\ta foaf:Person ;\n"
          "\t\tfoaf:name \"Larkspur\" ;\n"
          "\t] ;\n"
          "\tdoap:release [\n"
          "\t\ta doap:Version ;\n"
          "\t\tdoap:revision \"" << version << "\" ;\n"
          "\t] .\n";
    return os.str();
}

// The UI hears of every parameter port, the gain reduction port and the
// DSP's messages on its event output; it needs no access to the instance.
std::string ui()
{
    std::ostringstream os;
    os << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
          "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
          "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
          "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
          "\n"
          "<" << lv2ports::uiUri << ">\n"
          "\tlv2:extensionData\n"
          "\t\tui:idleInterface ,\n"
          "\t\topts:interface ,\n"
          "\t\tui:resize ;\n"
          "\n"
          "\tlv2:requiredFeature\n"
          "\t\tui:idleInterface ,\n"
          "\t\turid:map ,\n"
          "\t\tui:parent ;\n"
          "\n"
          "\tlv2:optionalFeature\n"
          "\t\tui:noUserResize ,\n"
          "\t\tui:resize ,\n"
          "\t\tui:touch ,\n"
          "\t\topts:options ;\n"
          "\n"
          "\topts:supportedOption\n"
          "\t\tui:scaleFactor ,\n"
          "\t\tparam:sampleRate ;\n"
          "\n"
          "\tui:portNotification [\n"
          "\t\tui:plugin <" << lv2ports::pluginUri << "> ;\n"
          "\t\tlv2:symbol \"out\" ;\n"
          "\t\tui:protocol atom:eventTransfer\n"
          "\t] , [\n"
          "\t\tui:plugin <" << lv2ports::pluginUri << "> ;\n"
          "\t\tlv2:symbol \"gain_reduction\" ;\n"
          "\t\tui:protocol ui:floatProtocol\n";
    for (const auto& info : parameterTable)
        os << "\t] , [\n"
              "\t\tui:plugin <" << lv2ports::pluginUri << "> ;\n"
              "\t\tlv2:symbol \"" << info.id << "\" ;\n"
              "\t\tui:protocol ui:floatProtocol\n";
    os << "\t] .\n";
    return os.str();
}

bool write (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary);
    file << text;
    file.close();
    if (! file)
        std::cerr << "vesper-lv2-ttl: cannot write " << path << "\n";
    return static_cast<bool> (file);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: vesper-lv2-ttl BUNDLE_DIR DSP_BINARY UI_BINARY VERSION\n";
        return 2;
    }

    const std::string bundle = argv[1];
    const auto ok = write (bundle + "/manifest.ttl", manifest (argv[2], argv[3])) && write (bundle + "/dsp.ttl", dsp (argv[4]))
                    && write (bundle + "/ui.ttl", ui());
    return ok ? 0 : 1;
}
