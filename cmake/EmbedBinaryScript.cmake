file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file instead.\n"
  "#include <span>\n"
  "namespace ${NAMESPACE} {\n"
  "namespace {\n"
  "const unsigned char ${NAME}_bytes[] = {\n${bytes}};\n"
  "}  // namespace\n"
  "extern const std::span<const unsigned char> ${NAME};\n"
  "const std::span<const unsigned char> ${NAME}{${NAME}_bytes};\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
