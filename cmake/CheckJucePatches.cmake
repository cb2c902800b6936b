# Stops the configure when the JUCE tree lacks one of our fixes to it
# (scripts/juce-patches/). Without them the plug-in still builds, but is silent
# on an Ardour mono track, overruns JUCE's buffers on a VST3 block longer than
# set up, takes the host's keys at a click and ends a host whose X server goes
# away; nobody building it for their own use would notice.
#
# Included by Juce.cmake; also runs as a script (scripts/setup runs it so):
#   cmake -DJUCE_SOURCE_DIR=<tree> [-DVESPER_PATCH_CHECK_DIR=<scratch>] -P cmake/CheckJucePatches.cmake
#
# The patches are taken off a scratch copy of the files they touch, newest
# first and with no fuzz (GNU patch -F0): a patch is in the tree when it comes
# off exactly. Later patches are written on top of earlier ones, so an earlier
# one only comes off once the later ones are off; and with fuzz, a tree whose
# code drifted around a patch would pass.
get_filename_component(vesper_patch_dir "${CMAKE_CURRENT_LIST_DIR}/../scripts/juce-patches" ABSOLUTE)
file(GLOB vesper_juce_patches "${vesper_patch_dir}/*.patch")
list(SORT vesper_juce_patches)

find_program(VESPER_GNU_PATCH NAMES gpatch patch)
if(NOT VESPER_GNU_PATCH)
    message(FATAL_ERROR "GNU patch is needed to check that JUCE carries our fixes: "
                        "apt-get install patch, or brew install gpatch.")
endif()

if(NOT VESPER_PATCH_CHECK_DIR)
    set(VESPER_PATCH_CHECK_DIR "${CMAKE_BINARY_DIR}/juce-patch-check")
endif()
file(REMOVE_RECURSE "${VESPER_PATCH_CHECK_DIR}")
foreach(patch_file IN LISTS vesper_juce_patches)
    file(STRINGS "${patch_file}" touched REGEX "^\\+\\+\\+ b/")
    foreach(line IN LISTS touched)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*" "\\1" path "${line}")
        if(EXISTS "${JUCE_SOURCE_DIR}/${path}")
            get_filename_component(folder "${VESPER_PATCH_CHECK_DIR}/${path}" DIRECTORY)
            file(COPY "${JUCE_SOURCE_DIR}/${path}" DESTINATION "${folder}")
        endif()
    endforeach()
endforeach()

set(vesper_missing_patches "")
set(vesper_newest_first ${vesper_juce_patches})
list(REVERSE vesper_newest_first)
foreach(patch_file IN LISTS vesper_newest_first)
    set(reverse_patch "${VESPER_GNU_PATCH}" -d "${VESPER_PATCH_CHECK_DIR}" -p1 -R -F0 -f -s --no-backup-if-mismatch)
    execute_process(COMMAND ${reverse_patch} --dry-run INPUT_FILE "${patch_file}"
                    RESULT_VARIABLE comes_off OUTPUT_QUIET ERROR_QUIET)
    if(comes_off EQUAL 0)
        execute_process(COMMAND ${reverse_patch} INPUT_FILE "${patch_file}" OUTPUT_QUIET ERROR_QUIET)
    else()
        get_filename_component(patch_name "${patch_file}" NAME)
        list(PREPEND vesper_missing_patches "${patch_name}")
    endif()
endforeach()
file(REMOVE_RECURSE "${VESPER_PATCH_CHECK_DIR}")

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
