# The channel's Debian package, made by `cpack --preset <channel>` from its build folder. Its
# dependencies are read from the program by dpkg-shlibdeps. A package for a package manager is
# updated by that manager, so it must carry no update key (the program then switches its own
# updates off); cmake/PackageChecks.cmake refuses to make one from a build that has a key.
file(READ ${PROJECT_BINARY_DIR}/config/configured/app.json app_json)
string(JSON package_summary GET "${app_json}" package description)

if(QUORBIT_CHANNEL STREQUAL "beta")
  set(channel_line "This is the beta channel: it opens the beta admin and installs beside the\nproduction app.")
else()
  set(channel_line "It opens the production admin.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUORBIT_INSTALL_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorbit)
set(CPACK_PACKAGE_CONTACT ${QUORBIT_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORBIT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not linked, so dpkg-shlibdeps cannot see them: WebKit runs these two to put the web processes in
# their sandbox.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://${QUORBIT_ADMIN_DOMAIN}/)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${package_summary}
${QUORBIT_PRODUCT_NAME} shows the Quorbit admin, a web application served by
the Quorbit servers, in windows of its own. It turns the admin's events into
desktop notifications, opens the page a notification is about when it is
clicked, and sends links to other sites to the default browser.
${channel_line}")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(QUORBIT_UPDATER_PUBKEY STREQUAL "")
  set(CPACK_QUORBIT_HAS_UPDATE_KEY OFF)
else()
  set(CPACK_QUORBIT_HAS_UPDATE_KEY ON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
include(CPack)
