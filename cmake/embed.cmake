# qv_embed_sources(OUT <file.cpp> NAMESPACE <ns> ENTRIES name=[br:|rgba:]path ... DEPENDS files...)
# Generates a C++ source in the build tree that holds the given files as bytes.
function(qv_embed_sources)
  cmake_parse_arguments(E "" "OUT;NAMESPACE" "ENTRIES;DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT ${E_OUT}
    COMMAND qv_embed ${E_OUT} ${E_NAMESPACE} ${E_ENTRIES}
    DEPENDS qv_embed ${E_DEPENDS}
    COMMENT "Embedding files into ${E_OUT}"
    VERBATIM)
endfunction()
