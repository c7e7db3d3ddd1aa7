# `cmake --install` and the Debian package: the programs in bin/, the plug-ins in lib/vostra/ (the
# programs' RUNPATH $ORIGIN/../lib/vostra finds them), the shipped data in share/vostra/ and
# the desktop integration (launcher, icons, AppStream metainfo, the D-Bus interface).
#
#   cmake --install build --prefix /usr/local
#   cmake --build build --target package      # vostradesk_<version>_<arch>.deb in build/

set(VOSTRA_APP_ID "example.vostradesk.VostraDesk")
set(VOSTRA_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/data/desktop)
# Fixed relative to bin/: AppPaths finds the plug-ins and the data by these names.
set(VOSTRA_INSTALL_PLUGINDIR lib/vostra)
set(VOSTRA_INSTALL_DATADIR share/vostra)

foreach(program VostraDesk vostra vostra-dictconv)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
# The plug-ins, VostraDesk's program and the module of vostra's ocr, speak and wordbook commands.
foreach(plugin ProseFetch LexFetch SampleFetch VostraDeskProgram VostraCommands VostraHistory)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION ${VOSTRA_INSTALL_PLUGINDIR})
  endif()
endforeach()

# The program folder's data as the build copies it (data/desktop is for the system's menus).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${VOSTRA_INSTALL_DATADIR}
  PATTERN desktop EXCLUDE)

install(FILES ${VOSTRA_DESKTOP_DIR}/${VOSTRA_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${VOSTRA_DESKTOP_DIR}/${VOSTRA_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# The D-Bus interface, where D-Bus tools (gdbus, d-feet, qdbus) look for descriptions.
install(FILES ${VOSTRA_DESKTOP_DIR}/${VOSTRA_APP_ID}.xml DESTINATION share/dbus-1/interfaces)
install(FILES ${VOSTRA_DESKTOP_DIR}/${VOSTRA_APP_ID}.svg
  DESTINATION share/icons/hicolor/scalable/apps)

# The bitmap icons are rendered from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_pngs)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/${VOSTRA_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
        ${VOSTRA_DESKTOP_DIR}/${VOSTRA_APP_ID}.svg
      DEPENDS ${VOSTRA_DESKTOP_DIR}/${VOSTRA_APP_ID}.svg
      VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(app_icons ALL DEPENDS ${icon_pngs})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the PNG icons are not built")
endif()

# --- Debian package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vostradesk)
set(CPACK_PACKAGE_VERSION ${VOSTRA_VERSION})
set(CPACK_PACKAGE_VENDOR "VostraDesk")
set(CPACK_PACKAGE_CONTACT "VostraDesk developers <dev@vostradesk.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "translation client asking many dictionary and translation services at once")
set(CPACK_PACKAGE_DESCRIPTION "VostraDesk looks up a word, example sentences or a translation \
in many public web services at once and shows the answers service by service: a Qt 6 desktop \
program and the vostra command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.vostradesk.example")
# The shared libraries (Qt 6 WebEngine, gumbo, pugixml, ISA-L, libcsv, zlib, OpenSSL,
# SQLite, Tesseract, eSpeak NG, Qt Multimedia) come from dpkg-shlibdeps; the plug-ins are the package's own, in a private folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no binary names: Qt's platform plug-ins (a window needs one), libcurl, Chinese fonts, the
# recognition data of the default languages (without them screen text names the package), and
# GStreamer's plug-ins through which Qt Multimedia decodes the recorded pronunciations (MP3).
# libcurl is loaded when a service is first asked, so no binary names it either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk, qt6-translations-l10n, qt6-wayland, tesseract-ocr-eng, tesseract-ocr-chi-sim, \
gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
include(CPack)
