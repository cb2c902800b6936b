# The Debian package (CPack's DEB generator): the plug-in installed where
# Debian's own plug-in packages put theirs and every Linux host looks, the
# Standalone and vesper-render on the PATH, with a desktop entry, an icon and a
# manual page. `cpack -G DEB` in a build folder (scripts/package) makes it.
set(CMAKE_INSTALL_DOCDIR share/doc/vesper-comp)
include(GNUInstallDirs)

set(vesper_lv2_bundle "$<TARGET_FILE_DIR:VesperComp_LV2>")
set(vesper_vst3_bundle "$<TARGET_FILE_DIR:VesperComp_VST3>/../..")

# Plug-in binaries are read by hosts, not run: no executable bit.
install(DIRECTORY "${vesper_lv2_bundle}" DESTINATION lib/lv2
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY "${vesper_vst3_bundle}/" DESTINATION "lib/vst3/Vesper Comp.vst3"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS "$<TARGET_FILE:VesperComp_Standalone>" DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vesper-comp)
install(TARGETS vesper-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# CPACK_STRIP_FILES strips what install(TARGETS) installs; the plug-in
# binaries and the Standalone are installed as files, and stripped here.
install(CODE "set(VESPER_STRIP \"${CMAKE_STRIP}\")")
# JUCE names the VST3's binary folder after the target architecture (x86_64-linux, aarch64-linux).
install(CODE "set(VESPER_VST3_BINARY_DIR \"${JUCE_TARGET_ARCHITECTURE}-linux\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
        foreach(binary IN ITEMS "bin/vesper-comp" "lib/lv2/Vesper Comp.lv2/vesper-comp-dsp.so" "lib/lv2/Vesper Comp.lv2/vesper-comp-ui.so"
                                "lib/vst3/Vesper Comp.vst3/Contents/${VESPER_VST3_BINARY_DIR}/Vesper Comp.so")
            execute_process(COMMAND "${VESPER_STRIP}" --strip-unneeded "${root}/${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])
install(FILES "${PROJECT_SOURCE_DIR}/resources/vesper-comp.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROJECT_SOURCE_DIR}/resources/icon.png" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME vesper-comp.png)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian keeps manual pages and changelogs compressed, with no time stamp, so
# that the package is the same from build to build.
find_program(VESPER_GZIP gzip REQUIRED)
foreach(source IN ITEMS "docs/vesper-render.1" "docs/vesper-comp.1" "cmake/debian/changelog")
    get_filename_component(name "${source}" NAME)
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/package/${name}.gz"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/package"
        COMMAND "${VESPER_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/${source}" > "${CMAKE_BINARY_DIR}/package/${name}.gz"
        DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
        VERBATIM)
    list(APPEND vesper_compressed_docs "${CMAKE_BINARY_DIR}/package/${name}.gz")
endforeach()
add_custom_target(VesperPackageDocs ALL DEPENDS ${vesper_compressed_docs})
install(FILES "${CMAKE_BINARY_DIR}/package/vesper-render.1.gz" "${CMAKE_BINARY_DIR}/package/vesper-comp.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${CMAKE_BINARY_DIR}/package/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesper-comp)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Larkspur")
set(CPACK_PACKAGE_CONTACT "Larkspur <support@larkspur.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack writes the summary as the synopsis line and indents the rest, an empty
# line becoming a paragraph break.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compressor audio plug-in (LV2, VST3 and standalone)")
set(CPACK_PACKAGE_DESCRIPTION "Vesper Comp is a feed-forward peak compressor, linked across channels, with
threshold, ratio, knee, attack and release, a high-shelf tone filter before
it and a saturation stage after it, input boost switches, a stepped Dry/Wet
control and ten factory presets.

This package installs the LV2 plug-in in /usr/lib/lv2 and the VST3 plug-in
in /usr/lib/vst3, where LV2 and VST3 hosts such as Ardour find them, the
Standalone app (vesper-comp) and vesper-render, which runs the compressor
over an audio file from the command line.")
include(CPack)
