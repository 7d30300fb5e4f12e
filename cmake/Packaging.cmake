# What a Debian installation holds beside the programs and the help page, and the
# package itself: `make package` (cpack -G DEB) writes quillmarsh_<version>_<arch>.deb.
set(QM_APP_ID "io.github.quillmarsh.Converter" CACHE INTERNAL
  "Reverse-DNS name of the desktop entry, the icon and the AppStream metadata")
if(QM_HOMEPAGE_URL)
  set(screenshot_default "${QM_HOMEPAGE_URL}screenshots/")
endif()
set(QM_SCREENSHOT_URL "${screenshot_default}" CACHE STRING
  "Web folder holding the docs/ pictures, for the software centre; empty: none")

set(doc_dir ${CMAKE_BINARY_DIR}/share)
file(MAKE_DIRECTORY ${doc_dir})

# Manual pages and completion scripts from the command line's option table.
add_executable(qm_make_cli_docs ${PROJECT_SOURCE_DIR}/src/app/make_cli_docs.cpp)
target_link_libraries(qm_make_cli_docs PRIVATE qm_cli)
qm_warnings(qm_make_cli_docs)
# The Debian-format changelog; rewritten only when CHANGELOG.md or the version changes, so
# it also tells the manual pages when their version and date are out of date.
file(CONFIGURE OUTPUT ${doc_dir}/changelog CONTENT "${QM_DEBIAN_CHANGELOG}")
set(cli_docs ${doc_dir}/quillmarsh-cli.1 ${doc_dir}/quillmarsh.1 ${doc_dir}/quillmarsh-cli
  ${doc_dir}/_quillmarsh-cli)
add_custom_command(OUTPUT ${cli_docs}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:qm_make_cli_docs> ${doc_dir} ${PROJECT_VERSION} ${QM_RELEASE_DATE}
  DEPENDS qm_make_cli_docs ${doc_dir}/changelog
  COMMENT "Writing the manual pages and shell completion")
# Debian wants manual pages and changelogs compressed, without a time stamp in the gzip header.
set(gzipped ${doc_dir}/quillmarsh-cli.1.gz ${doc_dir}/quillmarsh.1.gz ${doc_dir}/changelog.gz)
add_custom_command(OUTPUT ${gzipped}
  COMMAND gzip -9 -n -c quillmarsh-cli.1 > quillmarsh-cli.1.gz
  COMMAND gzip -9 -n -c quillmarsh.1 > quillmarsh.1.gz
  COMMAND gzip -9 -n -c changelog > changelog.gz
  DEPENDS ${cli_docs} ${doc_dir}/changelog
  WORKING_DIRECTORY ${doc_dir} VERBATIM)
add_custom_target(qm_cli_docs ALL DEPENDS ${cli_docs} ${gzipped})

install(FILES ${doc_dir}/quillmarsh-cli.1.gz ${doc_dir}/quillmarsh.1.gz
  DESTINATION share/man/man1)
install(FILES ${doc_dir}/quillmarsh-cli DESTINATION share/bash-completion/completions)
install(FILES ${doc_dir}/_quillmarsh-cli DESTINATION share/zsh/vendor-completions)
install(FILES ${doc_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/cmake/copyright
  DESTINATION share/doc/quillmarsh)

if(QM_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/src/ui/resources/${QM_APP_ID}.desktop
    DESTINATION share/applications)
  # Only the addresses that exist go into the software centre's entry.
  set(QM_METAINFO_URLS "")
  if(QM_HOMEPAGE_URL)
    string(APPEND QM_METAINFO_URLS "  <url type=\"homepage\">${QM_HOMEPAGE_URL}</url>\n")
  endif()
  if(QM_SUPPORT_URL)
    string(APPEND QM_METAINFO_URLS "  <url type=\"bugtracker\">${QM_SUPPORT_URL}</url>\n")
  endif()
  set(QM_METAINFO_SCREENSHOTS "")
  if(QM_SCREENSHOT_URL)
    set(QM_METAINFO_SCREENSHOTS "  <screenshots>\n")
    foreach(shot "screenshot.png|The queue of files to convert"
        "screenshot-progress.png|A conversion in progress"
        "screenshot-settings.png|The settings with their presets and a preview of the movie"
        "screenshot-completion.png|Copying the movies onto the PSP when the run is done")
      string(REPLACE "|" ";" parts "${shot}")
      list(GET parts 0 file)
      list(GET parts 1 caption)
      set(type "")
      if(file STREQUAL "screenshot.png")
        set(type " type=\"default\"")
      endif()
      string(APPEND QM_METAINFO_SCREENSHOTS "    <screenshot${type}>\n"
        "      <caption>${caption}</caption>\n"
        "      <image>${QM_SCREENSHOT_URL}${file}</image>\n    </screenshot>\n")
    endforeach()
    string(APPEND QM_METAINFO_SCREENSHOTS "  </screenshots>\n")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/ui/resources/${QM_APP_ID}.metainfo.xml.in
    ${doc_dir}/${QM_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${doc_dir}/${QM_APP_ID}.metainfo.xml DESTINATION share/metainfo)

  # The icon in the hicolor sizes, painted by the program's own artwork code.
  set(QM_ICON_SIZES 16 22 24 32 48 64 128 256)
  set(icons "")
  foreach(side IN LISTS QM_ICON_SIZES)
    set(icon ${doc_dir}/icons/${side}x${side}/${QM_APP_ID}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_dir}/icons/${side}x${side}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
        $<TARGET_FILE:qm_make_icon> ${icon} ${side}
      DEPENDS qm_make_icon VERBATIM)
    install(FILES ${icon} DESTINATION share/icons/hicolor/${side}x${side}/apps)
    list(APPEND icons ${icon})
  endforeach()
  add_custom_target(qm_icons ALL DEPENDS ${icons})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmarsh)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QM_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(QM_HOMEPAGE_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QM_HOMEPAGE_URL})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert videos into movies for the Sony PSP")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmarsh turns video files of any format FFmpeg reads into movies that the\n"
  "video player of the Sony PlayStation Portable plays: H.264 or MPEG-4 video,\n"
  "AAC sound, the PSP's own file layout and a thumbnail picture beside each\n"
  "movie. Files are queued in a window or named on the command line\n"
  "(quillmarsh-cli), and the converted movies can be copied straight onto the\n"
  "PSP's memory stick.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
include(CPack)
