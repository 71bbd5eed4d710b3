# Install rules and the Debian package: the programs into bin/, their pages (gzipped, as
# Debian wants them) into share/man/, bash completion under each program's name, the README,
# copyright and changelog into share/doc/PACKAGE. `cpack -G DEB` (make package) builds the .deb;
# the Windows build makes a zip instead (below).
include(GNUInstallDirs)

set(PACKAGE_NAME velmorak-tools)
set(PACKAGE_MAINTAINER
    "Game data tools maintainers <maintainers@users.noreply.c-seed-9f14514a.example>")
set(PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${PACKAGE_NAME})

# Every program that this tree builds; rectool joins once its folder is there.
set(INSTALLED_PROGRAMS)
foreach(tool IN LISTS TOOL_NAMES ITEMS rectool)
  if(TARGET ${tool})
    list(APPEND INSTALLED_PROGRAMS ${tool})
  endif()
endforeach()
list(REMOVE_DUPLICATES INSTALLED_PROGRAMS)

if(WIN32)
  # The Windows download, `cpack -G ZIP` in the cross build: velmorak-tools-VERSION-win64.zip
  # holds the six programs, the README and the copyright file at its top, and the manual pages
  # as HTML (mandoc -T html, linked to each other) in man/.
  install(TARGETS ${INSTALLED_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION .)
  find_program(MANDOC mandoc)
  if(MANDOC)
    set(html_dir ${CMAKE_BINARY_DIR}/install-html)
    file(MAKE_DIRECTORY ${html_dir})
    set(html_pages)
    foreach(page IN LISTS INSTALLED_PROGRAMS)
      list(APPEND html_pages ${page}.1)
    endforeach()
    list(APPEND html_pages velmorak-records.5)
    set(html_files)
    foreach(page IN LISTS html_pages)
      add_custom_command(
        OUTPUT ${html_dir}/${page}.html
        COMMAND ${MANDOC} -T html -O man=%N.%S.html ${CMAKE_SOURCE_DIR}/man/${page} >
                ${html_dir}/${page}.html
        DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
        VERBATIM)
      list(APPEND html_files ${html_dir}/${page}.html)
    endforeach()
    add_custom_target(install-files ALL DEPENDS ${html_files})
    install(FILES ${html_files} DESTINATION man)
  else()
    message(WARNING "mandoc not found: the Windows download leaves out the manual pages")
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME ${PACKAGE_NAME}-${PROJECT_VERSION}-win64)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

install(TARGETS ${INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# gzip -n leaves out the name and time, so the same page gives the same bytes on every build.
function(add_gzipped_file source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GZIPPED_FILES ${output})
endfunction()

set(gz_dir ${CMAKE_BINARY_DIR}/install-gz)
file(MAKE_DIRECTORY ${gz_dir})
foreach(tool IN LISTS INSTALLED_PROGRAMS)
  add_gzipped_file(${CMAKE_SOURCE_DIR}/man/${tool}.1 ${gz_dir}/${tool}.1.gz)
  install(FILES ${gz_dir}/${tool}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/completions/velmorak-tools.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()
add_gzipped_file(${CMAKE_SOURCE_DIR}/man/velmorak-records.5 ${gz_dir}/velmorak-records.5.gz)
install(FILES ${gz_dir}/velmorak-records.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${gz_dir}/changelog @ONLY)
add_gzipped_file(${gz_dir}/changelog ${gz_dir}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${gz_dir}/changelog.gz DESTINATION ${PACKAGE_DOC_DIR})

# The JSON Schema of rectool's manifests, for editors that complete and check them.
if(TARGET rectool)
  install(FILES ${CMAKE_SOURCE_DIR}/share/manifest.schema.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/${PACKAGE_NAME})
endif()

# The removal of what an install put in place, as its manifest in this build lists it.
add_custom_target(
  uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DPACKAGE_NAME=${PACKAGE_NAME} -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

get_property(gzipped GLOBAL PROPERTY GZIPPED_FILES)
add_custom_target(install-files ALL DEPENDS ${gzipped})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "data tools of a DOS game: image, sound and map record files")
set(CPACK_PACKAGE_DESCRIPTION
    "Host-side tools that prepare the data files of a DOS game for IBM PC
compatibles. picbind packs 256-colour pictures with a built-in 8x10 Hangul
font and palette into an image record file, tunebind packs MOD melodies and
WAV sounds into a sound record file, and mapbind joins map and tile files
into a map record file; rectool checks, lists and extracts all three and
turns pictures into PNG and back. numcast writes any file as a decimal byte
list for source code, and tickprobe times a busy wait paced by the PC's
refresh toggle.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion files do nothing without it; the programs need it not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
