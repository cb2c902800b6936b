# cmake -DBUNDLE=<dir.lv2> -P FixLv2Metadata.cmake
#
# Corrects slips in the metadata JUCE 8 writes for an LV2 bundle; hosts and
# Debian's lv2_validate read the same facts:
# - the plug-in is typed lv2:CompressorPlugin, the class hosts show as its
#   category (JUCE says only lv2:Plugin);
# - doap:maintainer and doap:release belong to a doap:Project: they move to
#   the plug-in's project (lv2:project, which hosts read the author from), and
#   the maintainer's empty foaf:homepage and foaf:mbox (`<>`, which resolve to
#   the metadata file itself) are left out; the plug-in and its project carry
#   their licence;
# - the UI lists ui:noUserResize (a feature) as extension data and
#   opts:interface (extension data) as a feature: each stays only where it
#   belongs;
# - a preset's state uses a Program property that nothing declared.
# Each correction is made once: a bundle already corrected is left as it is,
# and one whose text is not what the step expects fails the build, so that a
# change in JUCE's generator is noticed rather than shipped.
if(NOT BUNDLE OR NOT EXISTS "${BUNDLE}/dsp.ttl" OR NOT EXISTS "${BUNDLE}/ui.ttl")
    message(FATAL_ERROR "FixLv2Metadata: no LV2 bundle at '${BUNDLE}'")
endif()

set(licence "<http://spdx.org/licenses/AGPL-3.0-or-later>")

# Replaces `from` by `to` in `file`, unless `to` is there already.
function(replace_in file from to)
    file(READ "${file}" text)
    string(FIND "${text}" "${to}" already)
    if(NOT already EQUAL -1)
        return()
    endif()
    string(FIND "${text}" "${from}" found)
    if(found EQUAL -1)
        get_filename_component(name "${file}" NAME)
        message(FATAL_ERROR "FixLv2Metadata: ${name} does not hold the text this step corrects:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

replace_in("${BUNDLE}/dsp.ttl" "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:CompressorPlugin ;")
replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;")
replace_in("${BUNDLE}/ui.ttl" "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:noUserResize ,\n\t\topts:options ;")

# The maintainer and release, as JUCE writes them on the plug-in, move to its project.
file(READ "${BUNDLE}/dsp.ttl" dsp)
string(FIND "${dsp}" "\tlv2:project plug:project ;\n" hasProject)
if(hasProject EQUAL -1)
    set(person "\tdoap:maintainer \\[\n\t\ta foaf:Person ;\n\t\tfoaf:name \"([^\"]*)\" ;\n\t\tfoaf:homepage <> ;\n\t\tfoaf:mbox <> ;\n\t\\] ;\n")
    set(release "\tdoap:release \\[\n\t\ta doap:Version ;\n\t\tdoap:revision \"([^\"]*)\" ;\n\t\\] ;\n")
    string(REGEX MATCH "${person}${release}" block "${dsp}")
    if(NOT block)
        message(FATAL_ERROR "FixLv2Metadata: dsp.ttl does not hold the maintainer and release this step moves")
    endif()
    set(maintainer "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    string(REPLACE "${block}" "\tdoap:license ${licence} ;\n\tlv2:project plug:project ;\n" dsp "${dsp}")
    string(APPEND dsp "\nplug:project\n"
                      "\ta doap:Project ;\n"
                      "\tdoap:name \"Vesper Comp\" ;\n"
                      "\tdoap:license ${licence} ;\n"
                      "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"${maintainer}\" ;\n\t] ;\n"
                      "\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision \"${version}\" ;\n\t] .\n")
    file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")
endif()

file(READ "${BUNDLE}/manifest.ttl" manifest)
file(READ "${BUNDLE}/dsp.ttl" dsp)
string(FIND "${manifest}" "a pset:Preset" hasPreset)
string(FIND "${dsp}" "plug:Program\n" declared)
if(NOT hasPreset EQUAL -1 AND declared EQUAL -1)
    file(APPEND "${BUNDLE}/dsp.ttl" "\nplug:Program\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
endif()
