# Read by cpack before it makes a package.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_QUORBIT_HAS_UPDATE_KEY)
  message(FATAL_ERROR
          "this build has an update key, and a Debian package must not carry one: the package "
          "manager updates it. Configure the build with -DQUORBIT_UPDATER_PUBKEY= and build again.")
endif()
