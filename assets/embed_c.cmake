# Writes the embedded media as a C source of byte strings, for targets whose assembler has no
# .incbin (WebAssembly). Run as: cmake -DASSET_DIR=... -DOUT=... -P embed_c.cmake
function(qv_blob name file)
  file(READ ${ASSET_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  # C, unlike C++, lets a string fill its array exactly, without the terminating zero.
  file(APPEND ${OUT} "__attribute__((aligned(16))) const unsigned char ${name}[${bytes}] = \"${escaped}\";\n")
  set(${name}_bytes ${bytes} PARENT_SCOPE)
endfunction()

file(WRITE ${OUT} "/* The embedded media, generated from the files in assets/ at build time. */\n")
qv_blob(EmbeddedModule module.xm)
file(APPEND ${OUT} "const unsigned int EmbeddedModuleSize = ${EmbeddedModule_bytes};\n")
qv_blob(GearImage gear.rgb)
qv_blob(qv_caption_images captions.pal)
qv_blob(RibbonImages ribbons.rgb)
