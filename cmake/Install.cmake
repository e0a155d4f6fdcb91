# Installation and packages.
#
#   cmake --install BUILD --prefix DIR     install into DIR
#   cpack --config BUILD/CPackConfig.cmake or, in BUILD, cpack
#
# Every build installs the three programs and, in share/doc/evk-pg-converters,
# README.md, CHANGELOG.md, LICENSE, copyright (the licences of the programs
# and of the libraries compiled into evkmap) and examples/. A Linux build
# installs the manual pages in man/man1 and the bash completions in
# share/bash-completion/completions, and packs a .tar.gz and a Debian
# package; a Windows build (the mingw-w64 cross build) installs plain text
# renderings of the manual pages with the other documents and packs a .zip.
# All packages can be built at once with packaging/make-packages.sh.

# The documents go in a folder named after the package, as Debian has it,
# unless -DCMAKE_INSTALL_DOCDIR=... says otherwise.
if(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/evk-pg-converters)
endif()
include(GNUInstallDirs)

install(TARGETS evkin evkout evkmap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The empty workbench page, when the build has made one (it needs Emscripten).
if(EVK_WORKBENCH_PAGE)
  install(FILES ${EVK_WORKBENCH_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/evk)
endif()

set(EVK_MAN_PAGES evkin evkout evkmap)

if(WIN32)
  # Windows has no man: ship the pages as text with CR LF line ends. Where
  # groff is at hand (it is on a Linux host that cross builds), render them
  # from the .1 sources at build time; else take the renderings kept in man/,
  # which man/render.sh makes from the same sources.
  find_program(EVK_GROFF groff)
  find_program(EVK_SH sh)
  set(EVK_MAN_TEXT_FILES "")
  if(EVK_GROFF AND EVK_SH)
    set(EVK_MAN_TEXT_DIR ${PROJECT_BINARY_DIR}/man)
    set(EVK_MAN_SOURCES "")
    foreach(page IN LISTS EVK_MAN_PAGES)
      list(APPEND EVK_MAN_TEXT_FILES ${EVK_MAN_TEXT_DIR}/${page}.txt)
      list(APPEND EVK_MAN_SOURCES ${PROJECT_SOURCE_DIR}/man/${page}.1)
    endforeach()
    add_custom_command(
      OUTPUT ${EVK_MAN_TEXT_FILES}
      COMMAND ${EVK_SH} ${PROJECT_SOURCE_DIR}/man/render.sh ${EVK_MAN_TEXT_DIR}
      DEPENDS ${EVK_MAN_SOURCES} ${PROJECT_SOURCE_DIR}/man/render.sh
      COMMENT "Rendering the manual pages as text"
      VERBATIM)
    add_custom_target(evk_man_text ALL DEPENDS ${EVK_MAN_TEXT_FILES})
  else()
    foreach(page IN LISTS EVK_MAN_PAGES)
      list(APPEND EVK_MAN_TEXT_FILES ${PROJECT_SOURCE_DIR}/man/${page}.txt)
    endforeach()
  endif()
  install(FILES ${EVK_MAN_TEXT_FILES} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  foreach(page IN LISTS EVK_MAN_PAGES)
    install(FILES man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  # One file per program where bash-completion looks for it by name; evkin's
  # and evkout's read evkmap's, which holds all three.
  install(FILES completions/evkin completions/evkout completions/evkmap
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endif()

install(FILES README.md CHANGELOG.md LICENSE packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)

# Packages: evk-pg-converters-VERSION-Linux-x86_64.tar.gz and the Debian
# package evk-pg-converters_VERSION_ARCH.deb (installed under /usr) from a
# native build, evk-pg-converters-VERSION-win64.zip from the Windows cross
# build.
set(CPACK_PACKAGE_NAME evk-pg-converters)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The evk-pg converters authors")
set(CPACK_PACKAGE_CONTACT
    "EVK PG converters team <evk-pg-converters@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert Panzer General maps to and from EVK map files, check and draw them")
set(CPACK_PACKAGE_DESCRIPTION
    "Command-line tools for scenario designers and modders of the DOS strategy
game Panzer General and its hex maps:

 * evkin turns a map of the game (Mapnn.set, with the terrain
   configuration file mapset.txt) into a text map file of the EVK hex-map
   system (MAPnn.ekm), one line per hex;
 * evkout turns an EVK map file back into the game's scenario, tile map
   and map set files;
 * evkmap checks a map for what the two would silently change or misread,
   draws it as SVG, an HTML page or PNG, and compares two maps or two
   folders of maps hex by hex.

The converters run in the folder that holds the map files and read and
write DOS text (CR LF) as the game's tools do.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  # Tools for a game's files, not a game: Debian's section for them.
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The dependencies of what is installed, worked out from the executables
  # by dpkg-shlibdeps (none while they are all linked statically).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's layout, made in the staging folder of the Debian package only:
  # compressed manual pages, the changelog in Debian's format and the
  # lintian overrides (packaging/debian-staging.cmake).
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian-staging.cmake)
endif()
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
