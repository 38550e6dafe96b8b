# Compiler flags shared by every target of the project. Third-party headers come in through
# imported targets, whose include directories CMake marks as system includes, so their
# warnings never reach -Werror.
add_compile_options(-Wall -Wextra -Wpedantic -Werror)

option(QUORBIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUORBIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# Release builds use -O2, the distributions' norm: GCC 12 at -O3 reports false -Wrestrict
# warnings inside std::string (GCC bug 105329), which -Werror would turn into a failed build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of release builds" FORCE)

# Rebuilds of the same sources (the test builds of the updater, a second channel, CI on a machine
# that built before) take their objects from ccache when it is there.
find_program(QUORBIT_CCACHE ccache)
if(QUORBIT_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${QUORBIT_CCACHE}")
endif()
