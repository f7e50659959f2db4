# `cpack` in a build folder makes the package for that build's platform: a
# Debian package with the man page on a Debian-like Linux, a zip for the
# Windows build, and elsewhere a tarball of the same files under /usr's
# layout, since a .deb would be of no use there.
set(CPACK_PACKAGE_NAME tovren)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tovren")
set(CPACK_PACKAGE_CONTACT "The Tovren developers <developers@tovren.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finder of files and folders by folded name")
# Debian shows the description as written: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Tovren asks for a folder and a keyword and prints every entry below the\n\
folder whose name, with accents, punctuation and case folded away, contains\n\
the folded keyword. A running search can be paused, resumed and stopped from\n\
the keyboard. A one-shot form, tovren FOLDER KEYWORD, prints only the matching\n\
paths, for scripts.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "tovren-${PROJECT_VERSION}-win64")
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  # oneTBB is linked into the program, and its Apache-2.0 licence asks that
  # its text travel with it.
  file(GLOB tbb_licences ${PROJECT_SOURCE_DIR}/build/tbb-source/src/oneTBB-*/LICENSE.txt)
  if(NOT tbb_licences)
    message(FATAL_ERROR "oneTBB's licence is missing: run scripts/build_deps.sh")
  endif()
  list(GET tbb_licences 0 tbb_licence)
  install(FILES ${tbb_licence} DESTINATION . RENAME LICENSE-oneTBB.txt)
else()
  # Debian and the systems made from it (Ubuntu, Mint...) all have this file.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING AND EXISTS /etc/debian_version)
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME "tovren_${PROJECT_VERSION}_amd64.deb")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    find_program(TOVREN_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(TOVREN_DPKG_SHLIBDEPS)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtbb12, libedit2")
    endif()
  else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME
        "tovren-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  # Debian keeps man pages and changelogs compressed with `gzip -9n`; man on
  # other systems reads them so too.
  set(gzipped)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
  foreach(source doc/tovren.1 doc/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${source} -DOUTPUT=${output}
              -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
      COMMENT "Compressing ${source}")
    list(APPEND gzipped ${output})
  endforeach()
  add_custom_target(tovren_package_docs ALL DEPENDS ${gzipped})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/tovren.1.gz DESTINATION share/man/man1)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_SOURCE_DIR}/doc/copyright
          DESTINATION share/doc/tovren)
endif()

include(CPack)
