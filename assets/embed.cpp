// Links the generated media files into the program as read-only arrays with the names of assets.h.
// Nothing else lives in this unit, so that its read-only section is declared here first.

// The assembler's name of a C++ global: the target's label prefix ("_" on 32-bit Windows) and the name.
#define QV_TEXT(x) #x
#define QV_STRING(x) QV_TEXT(x)
#define QV_LABEL(name) QV_STRING(__USER_LABEL_PREFIX__) #name

// One blob: a global label followed by the bytes of a generated file.
#define QV_BLOB(name, file)               \
  ".balign 16\n"                         \
  ".globl " QV_LABEL(name) "\n"          \
  QV_LABEL(name) ":\n"                   \
  ".incbin \"" QV_ASSET_DIR "/" file "\"\n"

// ".rdata" with the allocatable flag is read-only for both ELF and PE/COFF assemblers.
asm(".section .rdata,\"a\"\n"
    QV_BLOB(EmbeddedModule, "module.xm")
    "qv_module_end:\n"
    ".balign 4\n"
    ".globl " QV_LABEL(EmbeddedModuleSize) "\n"
    QV_LABEL(EmbeddedModuleSize) ":\n"
    ".long qv_module_end - " QV_LABEL(EmbeddedModule) "\n"
    QV_BLOB(GearImage, "gear.rgb")
    QV_BLOB(qv_caption_images, "captions.pal")
    QV_BLOB(RibbonImages, "ribbons.rgb")
    ".text\n");
