# Turns a text file into a C++ source that defines it as one C string, at build time.
# Run as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -DHEADER=... -P embed_text.cmake
file(READ "${INPUT}" text)
if(text MATCHES "\\)quarrow_text\"")
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from ${name}.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace shell {\n\n"
  "extern const char ${SYMBOL}[] = R\"quarrow_text(${text})quarrow_text\";\n\n"
  "}  // namespace shell\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
