# `cpack` in a build folder makes the package for that build's platform: a
# Debian package with the man page on Linux, a zip for the Windows build.
set(CPACK_PACKAGE_NAME tovren)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tovren")
set(CPACK_PACKAGE_CONTACT "Tovren developers <tovren@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive finder of files and folders by folded name")
set(CPACK_PACKAGE_DESCRIPTION
    "Tovren asks for a folder and a keyword and prints every entry below the folder whose name, with accents, punctuation and case folded away, contains the folded keyword. A running search can be paused, resumed and stopped from the keyboard.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "tovren-${PROJECT_VERSION}-win64")
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME "tovren_${PROJECT_VERSION}_amd64.deb")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  find_program(TOVREN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TOVREN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtbb12")
  endif()

  # Debian keeps man pages gzipped; the archive is made anew whenever the
  # page changes, since the page is a configure dependency.
  set(man_page ${PROJECT_SOURCE_DIR}/doc/tovren.1)
  set(man_page_gz ${PROJECT_BINARY_DIR}/man/tovren.1.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${man_page})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  file(ARCHIVE_CREATE OUTPUT ${man_page_gz} PATHS ${man_page} FORMAT raw COMPRESSION GZip)
  install(FILES ${man_page_gz} DESTINATION share/man/man1)
endif()

include(CPack)
