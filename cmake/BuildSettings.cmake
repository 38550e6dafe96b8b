# Build settings of a channel. Each is a cache variable so a build can override it
# (-DQUORBIT_ADMIN_HOST=...), and each channel's defaults are set here once.
set(QUORBIT_CHANNEL "beta" CACHE STRING "Build channel: beta or production")
set_property(CACHE QUORBIT_CHANNEL PROPERTY STRINGS beta production)
if(NOT QUORBIT_CHANNEL MATCHES "^(beta|production)$")
  message(FATAL_ERROR "QUORBIT_CHANNEL must be beta or production, not '${QUORBIT_CHANNEL}'")
endif()

if(QUORBIT_CHANNEL STREQUAL "beta")
  set(default_admin_host "beta.quorbit.io")
  set(default_product_name "Quorbit Beta")
  set(channel_suffix ".beta")
  set(default_capability "bridge-beta")
  set(default_feed_channel "beta")
else()
  set(default_admin_host "admin.quorbit.io")
  set(default_product_name "Quorbit")
  set(channel_suffix "")
  set(default_capability "bridge-production")
  set(default_feed_channel "prod")
endif()

set(QUORBIT_ADMIN_DOMAIN "quorbit.io" CACHE STRING "Registrable domain of the admin")
set(QUORBIT_ADMIN_HOST "${default_admin_host}" CACHE STRING "Host that serves the admin")
set(QUORBIT_UPDATE_HOST "updates.quorbit.io" CACHE STRING "Host of the update feed")
set(QUORBIT_SIGN_IN_HOST "accounts.google.com" CACHE STRING "Sign-in provider host")
set(QUORBIT_VIDEO_EMBED_HOSTS "www.youtube.com;www.youtube-nocookie.com"
    CACHE STRING "Video hosts whose /embed/ pages load in place")
set(QUORBIT_VIDEO_PLAYER_HOST "player.vimeo.com" CACHE STRING "Video host whose every page loads in place")
set(QUORBIT_PRODUCT_NAME "${default_product_name}" CACHE STRING "Product name")
set(QUORBIT_CAPABILITY "${default_capability}" CACHE STRING "Identifier of the access capability")
set(QUORBIT_UPDATER_PUBKEY "$ENV{QUORBIT_UPDATER_PUBKEY}" CACHE STRING
    "Base64 minisign public key of the update feed; empty switches updates off")

# The identifier is the admin domain's labels reversed, then ".desktop", then ".beta" on beta.
string(REPLACE "." ";" domain_labels "${QUORBIT_ADMIN_DOMAIN}")
list(REVERSE domain_labels)
list(JOIN domain_labels "." reversed_domain)
set(QUORBIT_IDENTIFIER "${reversed_domain}.desktop${channel_suffix}" CACHE STRING "Application identifier")
set(QUORBIT_UPDATE_ENDPOINT "https://${QUORBIT_UPDATE_HOST}/desktop/${default_feed_channel}/latest.json"
    CACHE STRING "Update manifest URL")
set(QUORBIT_VERSION "${PROJECT_VERSION}")
# Ties the updater module to the program it was built with: the program loads no module of another
# build, even one of the same version. Made once for each build folder; a reproducible build sets it.
if(NOT QUORBIT_BUILD_ID)
  string(RANDOM LENGTH 32 ALPHABET "0123456789abcdef" generated_build_id)
  set(QUORBIT_BUILD_ID "${generated_build_id}" CACHE STRING
      "Build id shared by the program and its updater module (hexadecimal)" FORCE)
endif()
if(NOT QUORBIT_BUILD_ID MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "QUORBIT_BUILD_ID must be hexadecimal digits, not '${QUORBIT_BUILD_ID}'")
endif()

# How the channel is installed on Linux. The channels install side by side, so each has its own
# program and package name; the identifier names its desktop entry, icons and metadata.
if(QUORBIT_CHANNEL STREQUAL "beta")
  set(default_install_name "quorbit-desktop-beta")
else()
  set(default_install_name "quorbit-desktop")
endif()
set(QUORBIT_INSTALL_NAME "${default_install_name}" CACHE STRING
    "Name of the installed program and of its Debian package")
set(QUORBIT_MAINTAINER "Quorbit Desktop team <desktop@quorbit.io>" CACHE STRING
    "Maintainer of the Debian package")
set(QUORBIT_SCREENSHOT_URL "https://${QUORBIT_UPDATE_HOST}/desktop/screenshots" CACHE STRING
    "Where the screenshots of packaging/screenshots/ are published, for software centres")

# For the end-to-end update tests only, which need a newer program than the project's and checks
# closer together than the shipped 4 hours. A release never sets these.
set(QUORBIT_TEST_VERSION "" CACHE STRING "Version to build instead of the project's (test builds)")
set(QUORBIT_TEST_CHECK_INTERVAL "" CACHE STRING "Seconds between update checks (test builds)")
if(QUORBIT_TEST_VERSION)
  set(QUORBIT_VERSION "${QUORBIT_TEST_VERSION}")
endif()
