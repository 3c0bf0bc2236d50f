// quorvask-rule-modules DIR: writes each replay-rule module to DIR/NAME.xm.
#include <cstdio>
#include <string>

#include "tests/xmbuild/rule_modules.h"

int main(int argc, char** argv) {
  // Takes exactly one argument, the output directory, which must already exist because fopen does
  // not create directories.
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorvask-rule-modules DIR\n");
    return 2;
  }
  // Each module is serialized by XmWrite and written whole; the first file that fails ends the
  // run, leaving earlier files written.
  for (const RuleModule& r : RuleModules()) {
    const std::vector<uint8_t> bytes = XmWrite(r.module);
    const std::string path = std::string(argv[1]) + "/" + r.name + ".xm";
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failing fclose counts too, since it flushes the buffered bytes.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "quorvask-rule-modules: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
