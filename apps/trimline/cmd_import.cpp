// trimline import: an SVG drawing's outlines into a node file.
#include <cstdio>
#include <stdexcept>

#include "PipelineCli.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#ifdef TRIMLINE_SVG_IMPORT
#include "import/SvgImport.h"
#endif

namespace {

// The help text and options that main's argument check reads; the final 1 lets one positional
// argument, the drawing, through.
const cli::Syntax kSyntax{
    "Reads the outlines of an SVG drawing (paths, shapes, groups and their transforms,\n"
    "in the drawing's own units) and writes them as a node file, which preview, cut\n"
    "and dump read as an export from CorelDRAW. Text, images and clones are left out\n"
    "and counted: convert text to paths first. Without -o the node file is the one\n"
    "the window reads (CorelTemp.dat in the temporary folder).",
    {{"-o", "NODEFILE", "the node file to write (default: the one the window reads)"}},
    1};

int RunImport(const cli::Args& args, cli::Context& context) {
  // "-o" is the one short option of the tool, which the shared reader of
  // positional arguments does not know.
  std::vector<std::string> positional;
  // Skips "-o" together with its value, so the output path is not taken for the drawing.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") ++i;
    else positional.push_back(args[i]);
  }
  if (positional.empty()) throw cli::UsageError("import needs the drawing: import DRAWING.svg");
#ifdef TRIMLINE_SVG_IMPORT
  std::string out = cli::Option(args, "-o");
  // Without -o the node file path of the run settings is used, the one preview, cut and dump read
  // by default.
  if (out.empty()) {
    cli::RunSettings settings(context.Get());
    out = settings.Run().FNodeFilePath;
  }
  out = platform::GetPlatform().files->NativePath(out);
  const import::SvgArtwork art = import::ImportSvgFile(positional[0]);
  // A drawing without segments is an error, carrying the note on skipped elements when there is
  // one, and no node file is written.
  if (art.Records == 0) {
    const std::string note = import::SkippedNote(art);
    throw std::runtime_error("no outlines in " + positional[0] + (note.empty() ? "" : ": " + note));
  }
  import::WriteNodeFile(out, art);
  // The page is kept in inches and printed in millimetres: 8.5 in prints as 215.90 mm.
  std::printf("imported %s: %zu paths, %zu segments, page %.2f x %.2f mm\n", positional[0].c_str(),
              art.Subpaths, art.Records, art.WidthIn * 25.4, art.HeightIn * 25.4);
  if (const std::string note = import::SkippedNote(art); !note.empty()) std::printf("%s\n", note.c_str());
  std::printf("node file: %s\n", out.c_str());
  return 0;
#else
  // Builds without SVG import still register the command, so it fails when run instead of being
  // unknown.
  throw std::runtime_error(cli::kNoSvgImport);
#endif
}

const bool reg = cli::Register({"import", "import DRAWING.svg [-o NODEFILE]", RunImport}, kSyntax);

}  // namespace
