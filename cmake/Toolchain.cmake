# Compiler flags shared by every target of the project. Third-party headers come in through
# imported targets, whose include directories CMake marks as system includes, so their
# warnings never reach -Werror.
add_compile_options(-Wall -Wextra -Wpedantic -Werror)

option(QUORBIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUORBIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
