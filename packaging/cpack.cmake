# `cpack -G DEB` in a build folder: the programs, the menu entry and the icon for a
# system-wide install under /usr, with the libraries they link to as dependencies.
set(CPACK_PACKAGE_NAME zembra)
set(CPACK_PACKAGE_VERSION ${ZEMBRA_VERSION})
set(CPACK_PACKAGE_VENDOR "Zembra")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Personal finance: income and expenses, category limits, savings goals")
set(CPACK_PACKAGE_CONTACT "Zembra developers <dev@zembra.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
