# The Debian package (cpack -G DEB in the build folder). Its files are what `cmake --install`
# installs, under /usr; the library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME varlo)
set(CPACK_PACKAGE_VENDOR "Quenmarsh")
set(CPACK_PACKAGE_CONTACT "Varlo developers <varlo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "POCSAG pager monitor for amateur radio")
set(CPACK_PACKAGE_DESCRIPTION
    "Varlo decodes POCSAG pager calls at 512, 1200 and 2400 bit/s from a receiver's \
discriminator audio on a sound card, or from a data slicer on a serial port, and shows them \
in a filtered monitor list. varlo-decode runs the same monitor headless, also as a system \
service; varlo-encode writes test signals.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-utils opens the files that calls start; Qt's translations put Qt's own dialogs (files,
# fonts, printing) in the user's language; rtl_fm feeds the monitor from an RTL-SDR stick.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n, soapysdr-module-rtlsdr")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "rtl-sdr")
include(CPack)
