# The Debian package (./package.sh): cpack -G DEB in a build configured with
# CMAKE_INSTALL_PREFIX=/usr. What `cmake --install` puts in place, plus the manual pages and
# the package's copyright and changelog; its dependencies come from dpkg-shlibdeps.

set(CPACK_PACKAGE_CONTACT "KELVAD maintainers <maintainers@kelvad.example>")
set(KELVAD_DEB_RELEASE 1)
set(KELVAD_DEB_VERSION "${PROJECT_VERSION}-${KELVAD_DEB_RELEASE}")

# The programs the package ships, each with its manual page man/NAME.1.
set(KELVAD_PROGRAMS kelvad kelvad-export kelvad-inspect)

set(man_pages)
foreach(program IN LISTS KELVAD_PROGRAMS)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1 ${page} @ONLY)
    # -n: no name or time stamp inside, so the same page gives the same bytes.
    add_custom_command(OUTPUT ${page}.gz
        COMMAND gzip -9nf -k ${page}
        DEPENDS ${page}
        COMMENT "Compressing ${program}.1")
    list(APPEND man_pages ${page}.gz)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
    ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
add_custom_target(kelvad_docs ALL
    DEPENDS ${man_pages} ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
# Everything the install puts in place: what package.sh builds, without the tests.
add_custom_target(kelvad_installed DEPENDS ${KELVAD_PROGRAMS} kelvad_docs)

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvad)
set(CPACK_PACKAGE_VENDOR "The KELVAD developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVAD_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries it links: Qt's platform plugins (the window on X11 or Wayland).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# A Japanese font for the window's texts, and Qt's own buttons and dialogs in Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "fixed-field extractor for CP932 (Shift_JIS) line data
KELVAD is a desktop tool for line-oriented text data files in Japanese CP932
(Shift_JIS), handled as bytes. It steps through a file line by line, cuts up to
twelve fields by byte position and length, searches for lines holding a text
(anywhere, or in a fixed byte slice) and exports the joined fields of every
matching line to a new file. Files of many gigabytes are read as a stream.
.
kelvad-export does the same export without a window, from a saved layout.")
include(CPack)
