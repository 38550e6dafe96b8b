# Turns a file into a C++ source that defines one constant, so the program carries the file and
# reads nothing at run time: a text file (a page script) becomes a std::string_view, a binary
# file (an icon) a std::span<const unsigned char>.
function(quorbit_embed kind output_var input namespace name)
  if(kind STREQUAL "TEXT")
    set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake)
  elseif(kind STREQUAL "BINARY")
    set(script ${PROJECT_SOURCE_DIR}/cmake/EmbedBinaryScript.cmake)
  else()
    message(FATAL_ERROR "quorbit_embed: kind must be TEXT or BINARY, not ${kind}")
  endif()
  get_filename_component(input_abs "${input}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input_abs} -DOUTPUT=${out} -DNAMESPACE=${namespace}
            -DNAME=${name} -P ${script}
    DEPENDS "${input_abs}" ${script}
    COMMENT "Embedding ${input}"
    VERBATIM)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()
