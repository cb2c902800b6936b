# Stops the configure when the JUCE tree lacks one of our fixes to it
# (scripts/juce-patches/). Without them the plug-in still builds, but is silent
# on an Ardour mono track, hides its LV2 parameters from Ardour and cannot be
# loaded by Audacity; nobody building it for their own use would notice.
#
# Included by Juce.cmake; also runs as a script:
#   cmake -DJUCE_SOURCE_DIR=<tree> -P cmake/CheckJucePatches.cmake
#
# A patch is in the tree when it applies in reverse (GNU patch, dry run).
get_filename_component(vesper_patch_dir "${CMAKE_CURRENT_LIST_DIR}/../scripts/juce-patches" ABSOLUTE)
file(GLOB vesper_juce_patches "${vesper_patch_dir}/*.patch")

find_program(VESPER_GNU_PATCH NAMES gpatch patch)
if(NOT VESPER_GNU_PATCH)
    message(FATAL_ERROR "GNU patch is needed to check that JUCE carries our fixes: "
                        "apt-get install patch, or brew install gpatch.")
endif()

set(vesper_missing_patches "")
foreach(patch_file IN LISTS vesper_juce_patches)
    execute_process(
        COMMAND "${VESPER_GNU_PATCH}" -d "${JUCE_SOURCE_DIR}" -p1 -R -f -s --dry-run
        INPUT_FILE "${patch_file}"
        RESULT_VARIABLE applied_in_reverse
        OUTPUT_QUIET ERROR_QUIET)
    if(NOT applied_in_reverse EQUAL 0)
        get_filename_component(patch_name "${patch_file}" NAME)
        list(APPEND vesper_missing_patches "${patch_name}")
    endif()
endforeach()

if(vesper_missing_patches)
    set(commands "")
    foreach(patch_name IN LISTS vesper_missing_patches)
        string(APPEND commands "  ${VESPER_GNU_PATCH} -d '${JUCE_SOURCE_DIR}' -p1 < '${vesper_patch_dir}/${patch_name}'\n")
    endforeach()
    message(FATAL_ERROR
        "The JUCE tree in '${JUCE_SOURCE_DIR}' lacks fixes of ours, each a patch in "
        "${vesper_patch_dir} that says what it fixes. Apply them, in this order:\n${commands}"
        "or let scripts/setup fetch JUCE and apply them in its cache folder.")
endif()
list(LENGTH vesper_juce_patches vesper_patch_count)
message(STATUS "JUCE carries all ${vesper_patch_count} of our fixes (scripts/juce-patches)")
