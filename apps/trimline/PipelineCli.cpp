/*
 * Holds the helpers the pipeline commands call, roughly in this order. They parse --size and
 * --origin into a run copy of the settings, check the node file, and turn a command-line SVG into
 * a temporary node file when the build has the import. They then pick and check the queue and
 * settle the driver properties. PipelineRun wires a console host to the form on one of two
 * canvases, and after a cut JobDestination says where the job went. Command-line mistakes raise
 * UsageError, and other failures raise runtime_error carrying the cause.
 */
#include "PipelineCli.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/DriverCheck.h"
#include "settings/ZephPrinters.h"
#include "support/Text.h"
#ifdef TRIMLINE_SVG_IMPORT
#include <unistd.h>

#include "import/SvgImport.h"
#endif

namespace cli {

namespace {
// The array index is the value kept in FOriginLocation (0 ul, 1 ll, 2 ur, 3 lr); ApplyOrigin and
// OriginName both rely on this order.
const char* const kCorners[] = {"ul", "ll", "ur", "lr"};
}  // namespace

OptionSyntax OriginOption() {
  return {"--origin", "CORNER", "origin corner ul, ll, ur or lr (this run only; default: the saved one)"};
}
OptionSyntax PlacementQueueOption() {
  return {"--queue", "NAME", "the queue whose driver places it (default: the one in use)"};
}
OptionSyntax PngOption() { return {"--png", "OUT", "save the preview picture as a PNG file"}; }

void PreviewPicture::SavePng(const std::string& path) {
  // The picture writer gives no reason; a plain open does.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  std::fclose(f);
  if (!canvas_.SavePng(path)) throw std::runtime_error("cannot write " + path + ": the PNG writer failed");
}

void ParseSize(const std::string& text, int& w, int& h) {
  w = 940;
  h = 400;
  if (text.empty()) return;
  int a = 0, b = 0;
  char x = 0, extra = 0;
  // Exactly three conversions are required. "940x400" gives a=940, x='x', b=400. "940x400px"
  // converts four and is refused, and "940 400" leaves x as a space and is refused.
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X') ||
      a < 5 || b < 5 || a > 20000 || b > 20000)
    throw UsageError("--size wants WxH from 5x5 to 20000x20000, for example 940x400, not \"" + text + "\"");
  w = a;
  h = b;
}

// Members are initialised in declaration order, so run_ is copied from the stored settings once
// stored_ is bound.
RunSettings::RunSettings(AppContext& context) : stored_(context.Options), run_(stored_) {}

// Meant to be called after a cut, since that is when the run's settings get saved over the stored
// ones.
void RunSettings::PutBackStored() { stored_.SaveOptions(); }

void ApplyOrigin(const Args& args, Toption& run) {
  std::string s = Option(args, "--origin");
  if (s.empty()) return;
  for (uint8_t i = 0; i < 4; ++i)
    if (s == kCorners[i]) {
      // The loop index itself becomes the stored corner.
      run.FOriginLocation = i;
      return;
    }
  throw UsageError("--origin wants ul, ll, ur or lr, not \"" + s + "\"");
}

std::string OriginName(const Toption& o) {
  // A stored value outside 0 to 3 is printed as its number, for example 7 gives "7".
  return o.FOriginLocation < 4 ? kCorners[o.FOriginLocation] : std::to_string(o.FOriginLocation);
}

const char* const kNoSvgImport =
    "this build reads node files only; import SVG drawings with the Linux build's "
    "\"trimline import\"";

namespace {
#ifdef TRIMLINE_SVG_IMPORT
// The node file a drawing given on the command line becomes, for this run only.
class ImportedNodeFile {
 public:
  ~ImportedNodeFile() {
    std::error_code ec;
    // The error_code overload keeps a missing or busy file from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  std::string Make(const std::string& drawing) {
    const import::SvgArtwork art = import::ImportSvgFile(drawing);
    if (const std::string note = import::SkippedNote(art); !note.empty())
      std::fprintf(stderr, "trimline: %s: %s\n", drawing.c_str(), note.c_str());
    std::error_code ec;
    // The process id in the name keeps concurrent runs from sharing one temporary node file.
    path_ = (std::filesystem::temp_directory_path(ec) /
             ("trimline-" + std::to_string(getpid()) + "-import.dat")).string();
    import::WriteNodeFile(path_, art);
    return path_;
  }

 private:
  std::string path_;
};
#endif
}  // namespace

std::string UseNodeFile(const std::vector<std::string>& positional, Toption& run) {
  if (!positional.empty()) run.FNodeFilePath = positional[0];
  // Messages name the file as the user writes its path.
  run.FNodeFilePath = platform::GetPlatform().files->NativePath(run.FNodeFilePath);
  const std::string path = run.FNodeFilePath;
  std::error_code ec;
  // A directory is refused by name with the system's EISDIR text, before the open test is tried on
  // it.
  if (std::filesystem::is_directory(path, ec))
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(EISDIR));
  errno = 0;
  // Opened and closed only to prove the file is readable and to get errno's reason when it is not.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::fclose(f);
  // Only a path given on the command line is imported; a saved path ending in .svg is used as it
  // stands. The suffix test ignores case, so "Art.SVG" counts.
  if (!positional.empty() && EndsWithNoCase(path, ".svg")) {
#ifdef TRIMLINE_SVG_IMPORT
    // Being static, its destructor runs at program end and removes the temporary node file then.
    static ImportedNodeFile imported;
    run.FNodeFilePath = imported.Make(path);
#else
    throw std::runtime_error(kNoSvgImport);
#endif
  }
  // The drawing's path is returned, not the temporary node file's, so messages name what the user
  // gave.
  return path;
}

std::string ListedQueue(TPrinter& printer, const std::string& name) {
  // The comparison ignores case and returns the listed spelling, so "trimline cutter" yields
  // "Trimline Cutter".
  for (const std::string& listed : printer.PrinterTexts())
    if (SameTextNoCase(listed, name)) return listed;
  // The window only offers listed queues; an unlisted name would fail later
  // as a printer without the cutter's driver.
  throw std::runtime_error("there is no printer queue named \"" + name + "\"");
}

std::string PlacementQueue(TPrinter& printer, const std::string& given, const Toption& run) {
  // A given name must be listed or this throws; the fallbacks apply only when no name is given.
  if (!given.empty()) return ListedQueue(printer, given);
  const std::vector<std::string> listed = printer.PrinterTexts();
  if (!run.FPrinterName.empty())
    for (const std::string& q : listed)
      if (SameTextNoCase(q, run.FPrinterName)) return q;
  for (const std::string& q : listed)
    if (IsCutterDriver(printer, q)) return q;
  return {};
}

std::string SettlePlacement(Tmain110form& form, Toption& run, const std::string& queue) {
  auto carriesSignature = [&] { return HasCutterSignature(run.FDevMode.data(), run.FDevMode.size()); };
  // Saved properties that carry the signature win without asking the driver.
  if (run.FDevModePresent && carriesSignature()) return "the saved driver properties";
  // FetchDefaultProperties may overwrite FDevMode, so the saved block and its flag are copied
  // first. They are restored when the fetch fails or the fetched block has no signature.
  const auto block = run.FDevMode;
  const bool present = run.FDevModePresent;
  if (!queue.empty() && form.FetchDefaultProperties(queue) && carriesSignature()) {
    run.FDevModePresent = true;
    return "the driver defaults of queue \"" + queue + "\"";
  }
  run.FDevMode = block;
  run.FDevModePresent = present;
  return "no driver properties (no queue with the cutter's driver)";
}

PipelineRun::PipelineRun(const std::string& command, const std::string& failure, Toption& run,
                         TPrinter& printer, int w, int h, Preview preview)
    : picture(preview == Preview::Drawn ? w : 1, preview == Preview::Drawn ? h : 1),
      unseen(w, h),
      host(preview == Preview::Drawn ? picture.Canvas() : unseen,
           [this, preview] {
             // The reset resizes the picture only when it is the canvas in use.
             if (preview == Preview::Drawn) picture.ResetToSize();
           }),
      form(run, printer) {
  host.FPrefix = "trimline " + command;
  host.FFailure = failure;
  form.SetHost(&host);
}

std::string JobDestination(platform::Spooler& spooler, const std::string& queue) {
  const std::string line = LastJobDestination();
  const std::string job = "Cut job ";
  // For example, "Cut job written to /tmp/a.plt" becomes "written to /tmp/a.plt".
  if (line.rfind(job, 0) == 0) return line.substr(job.size());
  // Any other non-empty sink text is returned as it stands.
  if (!line.empty()) return line;
  // The system's spooler takes the job on to the queue's port.
  std::string error;
  // If the queue cannot be opened or has no port name, the answer is a plain "spooled".
  if (auto q = spooler.OpenQueue(queue, false))
    if (auto details = spooler.QueueDetails(*q, error); details && !details->PortName.empty())
      return "spooled to port " + details->PortName;
  return "spooled";
}

}  // namespace cli
