// Fuzzes the SVG import: any bytes give a drawing or a readable error, never
// a crash, and every drawing it gives is a node file the reader takes whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzPlatform.h"
#include "import/SvgImport.h"
#include "pipeline/NodeFile.h"
#include "support/Exceptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFuzzPlatform();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  import::SvgArtwork art;
  try {
    art = import::ImportSvgText(text, "fuzz.svg");
  } catch (const support::Exception& e) {
    if (std::string(e.what()).empty()) std::abort();
    return 0;
  }
  if (art.Records > import::kMaxRecords || art.Subpaths > art.Records) std::abort();
  size_t lines = 0;
  for (size_t at = art.NodeText.find("\r\n"); at != std::string::npos;
       at = art.NodeText.find("\r\n", at + 2))
    ++lines;
  if (lines != art.Records) std::abort();
  TNodeList nodes;
  pipeline::ParseNodeText(art.NodeText, nodes);  // raises on a line it cannot read
  if (nodes.size() != art.Records) std::abort();
  return 0;
}
