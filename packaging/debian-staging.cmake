# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on each package's staging folder
# after the install and before packing. For the Debian package only, it
# gives the installed files Debian's layout:
#
#   usr/bin/*                             without the .comment and .note
#                                         sections, as dh_strip leaves them
#   usr/share/man/man1/*.1.gz             the manual pages, gzip -9n
#   usr/share/doc/PACKAGE/changelog.gz    CHANGELOG.md as a Debian changelog
#                                         (packaging/debian-changelog.sh),
#                                         in place of CHANGELOG.md
#   usr/share/lintian/overrides/PACKAGE   packaging/lintian-overrides
#
# and leaves out LICENSE, whose text is in copyright with the others.
#
# gzip -n leaves out the name and time, so the same files give the same
# package.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(package ${CPACK_PACKAGE_NAME})
set(doc ${usr}/share/doc/${package})
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

find_program(EVK_GZIP gzip REQUIRED)
find_program(EVK_SH sh REQUIRED)
find_program(EVK_STRIP strip REQUIRED)

file(GLOB programs ${usr}/bin/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${EVK_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB pages ${usr}/share/man/man1/*.1)
if(NOT pages)
  message(FATAL_ERROR "debian-staging.cmake: no manual pages in ${usr}/share/man/man1")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND ${EVK_GZIP} -9 -n -f ${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

execute_process(
  COMMAND ${EVK_SH} ${source}/packaging/debian-changelog.sh ${source}/CHANGELOG.md
          ${package} ${CPACK_PACKAGE_VERSION} ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
  OUTPUT_FILE ${doc}/changelog
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${EVK_GZIP} -9 -n -f ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${doc}/CHANGELOG.md ${doc}/LICENSE)

file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
file(COPY_FILE ${source}/packaging/lintian-overrides ${usr}/share/lintian/overrides/${package})
file(CHMOD ${usr}/share/lintian/overrides/${package} ${doc}/changelog.gz
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
