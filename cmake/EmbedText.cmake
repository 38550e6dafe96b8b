# Turns a text file (a page script, a placeholder page) into a C++ source that defines one
# std::string_view constant, so the program carries the file and reads nothing at run time.
# The raw-string delimiter is long and odd enough that no script of ours contains it.
function(quorbit_embed_text output_var input namespace name)
  get_filename_component(input_abs "${input}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input_abs} -DOUTPUT=${out} -DNAMESPACE=${namespace}
            -DNAME=${name} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    DEPENDS "${input_abs}" ${PROJECT_SOURCE_DIR}/cmake/EmbedTextScript.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

# The same for a binary file (an icon): one std::span<const unsigned char> constant.
function(quorbit_embed_binary output_var input namespace name)
  get_filename_component(input_abs "${input}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input_abs} -DOUTPUT=${out} -DNAMESPACE=${namespace}
            -DNAME=${name} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedBinaryScript.cmake
    DEPENDS "${input_abs}" ${PROJECT_SOURCE_DIR}/cmake/EmbedBinaryScript.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()
