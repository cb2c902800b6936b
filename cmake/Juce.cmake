# Locates JUCE 8. By default it is the tree that scripts/setup unpacks into the
# user's cache; -DJUCE_SOURCE_DIR=... points at any other JUCE 8 checkout.
set(VESPER_DEFAULT_JUCE_DIR "$ENV{HOME}/.cache/vesper-comp/juce-8.0.6")
if(DEFINED ENV{XDG_CACHE_HOME})
    set(VESPER_DEFAULT_JUCE_DIR "$ENV{XDG_CACHE_HOME}/vesper-comp/juce-8.0.6")
endif()
if(DEFINED ENV{VESPER_CACHE_DIR})
    set(VESPER_DEFAULT_JUCE_DIR "$ENV{VESPER_CACHE_DIR}/juce-8.0.6")
endif()
set(JUCE_SOURCE_DIR "${VESPER_DEFAULT_JUCE_DIR}" CACHE PATH "JUCE 8 source tree")

if(NOT EXISTS "${JUCE_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No JUCE source in '${JUCE_SOURCE_DIR}'. Run scripts/setup, "
                        "or pass -DJUCE_SOURCE_DIR=<a JUCE 8 checkout>.")
endif()

file(STRINGS "${JUCE_SOURCE_DIR}/CMakeLists.txt" vesper_juce_project REGEX "project\\(JUCE VERSION")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VESPER_JUCE_VERSION "${vesper_juce_project}")
if(VESPER_JUCE_VERSION VERSION_LESS 8.0)
    message(FATAL_ERROR "JUCE '${VESPER_JUCE_VERSION}' found in '${JUCE_SOURCE_DIR}'; JUCE 8 is needed.")
endif()
message(STATUS "Using JUCE ${VESPER_JUCE_VERSION} from ${JUCE_SOURCE_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/CheckJucePatches.cmake")

add_subdirectory("${JUCE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)

# Debian's JUCE takes zlib, libpng, libjpeg, FLAC and Ogg Vorbis from the system
# instead of its bundled copies; those libraries must then be linked by us.
set(VESPER_SYSTEM_CODEC_LIBS "")
if(EXISTS "${JUCE_SOURCE_DIR}/debian/patches/debian_fixed-defines.patch")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VESPER_CODECS REQUIRED IMPORTED_TARGET
        zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
    set(VESPER_SYSTEM_CODEC_LIBS PkgConfig::VESPER_CODECS)
endif()
