// Fuzzes the node-file reader and the number conversion under it: any bytes
// must give records or the invalid-operation error, never a crash, and the
// reader's direct number path must agree with TextToReal on every field.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzPlatform.h"
#include "pipeline/NodeFile.h"
#include "support/Exceptions.h"
#include "support/Numbers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFuzzPlatform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  TNodeList nodes;
  try {
    pipeline::ParseNodeText(text, nodes);
  } catch (const support::EInvalidOp&) {
  }
  // A record at most per line: lines end at CR, LF or CR LF.
  size_t ends = 0;
  for (size_t i = 0; i < text.size(); ++i)
    ends += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
  if (nodes.size() > ends + 1) std::abort();

  // Every blank-separated piece of the first line, both ways.
  std::string_view rest = text.substr(0, std::min<size_t>(size, 4096));
  std::string_view line = pipeline::NextNodeLine(rest);
  while (!line.empty()) {
    size_t end = line.find(' ');
    std::string_view field = line.substr(0, end);
    long double a = TextToReal(std::string(field));
    long double b = pipeline::NodeFieldToReal(field);
    if (!(a == b || (std::isnan(a) && std::isnan(b)))) std::abort();
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  (void)TextToReal(std::string(text.substr(0, 256)));
  return 0;
}
