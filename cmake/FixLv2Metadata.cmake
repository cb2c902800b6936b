# cmake -DBUNDLE=<dir.lv2> -P FixLv2Metadata.cmake
#
# Corrects slips in the metadata JUCE 8 writes for an LV2 bundle; hosts and
# Debian's lv2_validate read the same facts:
# - the plug-in is typed lv2:CompressorPlugin, the class hosts show as its
#   category (JUCE says only lv2:Plugin);
# - the UI lists ui:noUserResize (a feature) as extension data and
#   opts:interface (extension data) as a feature: each stays only where it
#   belongs;
# - a preset's state uses a Program property that nothing declared.
if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl" OR NOT EXISTS "${BUNDLE}/ui.ttl")
    message(FATAL_ERROR "FixLv2Metadata: no LV2 bundle at '${BUNDLE}'")
endif()

function(replace_in file from to)
    file(READ "${file}" text)
    string(FIND "${text}" "${to}" already)
    if(already EQUAL -1)
        string(REPLACE "${from}" "${to}" text "${text}")
        file(WRITE "${file}" "${text}")
    endif()
endfunction()

replace_in("${BUNDLE}/dsp.ttl" "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:CompressorPlugin ;")
replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;")
replace_in("${BUNDLE}/ui.ttl" "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:noUserResize ,\n\t\topts:options ;")

file(READ "${BUNDLE}/manifest.ttl" manifest)
file(READ "${BUNDLE}/dsp.ttl" dsp)
string(FIND "${manifest}" "a pset:Preset" hasPreset)
string(FIND "${dsp}" "plug:Program\n" declared)
if(NOT hasPreset EQUAL -1 AND declared EQUAL -1)
    file(APPEND "${BUNDLE}/dsp.ttl" "\nplug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
endif()
