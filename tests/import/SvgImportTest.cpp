// The SVG import: what it writes is read back by the node-file reader, so
// each check sees the artwork as the preview and the cut will.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/SvgImport.h"
#include "pipeline/NodeFile.h"
#include "platform/Platform.h"
#include "support/Exceptions.h"

namespace {

namespace fs = std::filesystem;
// Node-file coordinates are inches, so every size below is multiplied by this to compare in
// millimetres.
constexpr double kMmPerInch = 25.4;
// String-literal concatenation with the build's source directory macro; the trailing slash lets
// fixture file names be appended directly.
const std::string kFixtures = TRIMLINE_SOURCE_DIR "/tests/import/fixtures/";

// A point in node-file units (inches), with Y growing upward as the reader delivers it.
struct P {
  double x, y;
};

// The points the preview draws: each curve record sampled along its cubic.
std::vector<std::vector<P>> Outlines(const TNodeList& nodes, int samples = 64) {
  // One polyline per subpath, in record order.
  std::vector<std::vector<P>> out;
  for (const TFastList& n : nodes) {
    const P a{double(n.Anch.X), double(n.Anch.Y)};
    // VNum 1 marks the first record of a subpath, so a new polyline begins there.
    if (n.VNum == 1) out.emplace_back();
    // Makes sure a polyline exists even if the first record does not carry VNum 1, so back() below
    // always has a target.
    if (out.empty()) out.emplace_back();
    // A type-0 record contributes only its anchor; any other type is drawn as a cubic from the
    // anchor to Next.
    if (n.Typ == 0) {
      out.back().push_back(a);
      continue;
    }
    // Each handle is stored as a length (X) and an angle in degrees (Y), measured from its own
    // end. For example, Left = (0.5, 90) puts b 0.5 above the anchor, since cos 90° is 0 and sin
    // 90° is 1.
    const double a1 = double(n.Left.Y) * M_PI / 180, a2 = double(n.Right.Y) * M_PI / 180;
    const P d{double(n.Next.X), double(n.Next.Y)};
    const P b{a.x + double(n.Left.X) * std::cos(a1), a.y + double(n.Left.X) * std::sin(a1)};
    const P c{d.x + double(n.Right.X) * std::cos(a2), d.y + double(n.Right.X) * std::sin(a2)};
    // Samples run from t = 0 to t = 1 inclusive, so both the anchor and Next are in the polyline;
    // the sum below is the Bernstein form of the cubic.
    for (int i = 0; i <= samples; ++i) {
      const double t = double(i) / samples, u = 1 - t;
      out.back().push_back({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                            u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
    }
  }
  return out;
}

// Parses the text through the same reader the preview and cut use. EXPECT rather than ASSERT lets
// the caller still check the nodes. BadLine 0 means no line was rejected, and the record count
// must match what the importer claims.
TNodeList ReadBack(const import::SvgArtwork& art) {
  TNodeList nodes;
  pipeline::TNodeTextState state;
  pipeline::ParseNodeText(art.NodeText, nodes, state);
  EXPECT_EQ(state.BadLine, 0u) << state.BadText;
  EXPECT_EQ(nodes.size(), art.Records);
  return nodes;
}

// Binary mode keeps CR bytes, so the comparison with NodeText is byte for byte.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The artwork's size (of the curves themselves, not of their handles).
struct Size {
  double w, h;
};
// The bounds come from sampled points on the curves only, so control handles that stick out do not
// widen the box. The extents start at ±1e300 so that the first point replaces them.
Size SizeMm(const TNodeList& nodes) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& line : Outlines(nodes, 400))
    for (const P& p : line) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  return {(x1 - x0) * kMmPerInch, (y1 - y0) * kMmPerInch};
}

TEST(SvgImport, ArtworkKeepsTheDrawingsSizeInEveryUnit) {
  struct Case {
    const char* file;
    // For px_viewbox.svg this is 940/2 = 470 px, and 470 / 96 × 25.4 ≈ 124.35 mm wide; the height
    // works out as 230 / 96 × 25.4 ≈ 60.85 mm.
    double w, h;  // mm, from the drawing's geometry
    size_t subpaths;
  } cases[] = {
      // mm document: 5..115 across, 5..75 down; seven shapes.
      {"shapes.svg", 110, 70, 7},
      // 480 px for a 960-unit viewBox: the 940 x 460 frame at half size.
      {"px_viewbox.svg", 940 / 2 / 96.0 * kMmPerInch, 460 / 2 / 96.0 * kMmPerInch, 3},
      // The frame alone: the text is left out.
      {"text.svg", 96, 36, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const import::SvgArtwork art = import::ImportSvgFile(kFixtures + c.file);
    const Size s = SizeMm(ReadBack(art));
    // A tolerance of 0.1 mm absorbs sampling along the curves.
    EXPECT_NEAR(s.w, c.w, 0.1);
    EXPECT_NEAR(s.h, c.h, 0.1);
    EXPECT_EQ(art.Subpaths, c.subpaths);
  }
}

TEST(SvgImport, PageSizeAndPlacementFollowUnitsAndViewBox) {
  // A 2 x 1 inch page sized by its units, one by its viewBox alone (pixels).
  const auto inches = import::ImportSvgText(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="25.4mm" viewBox="0 0 200 100">)"
      R"(<path d="M0,0 L200,100"/></svg>)",
      "a");
  // The width of 2in is taken directly; the height of 25.4mm is converted to 1 inch.
  EXPECT_DOUBLE_EQ(inches.WidthIn, 2);
  EXPECT_DOUBLE_EQ(inches.HeightIn, 1);
  TNodeList n = ReadBack(inches);
  ASSERT_EQ(n.size(), 2u);
  // The page's top left is (0, 1) in the node file: Y grows upward.
  EXPECT_NEAR(double(n[0].Anch.X), 0, 1e-6);
  // The SVG origin at the top left lands at Y = HeightIn, and viewBox point (200,100) lands at (2,
  // 0).
  EXPECT_NEAR(double(n[0].Anch.Y), 1, 1e-6);
  EXPECT_NEAR(double(n[1].Anch.X), 2, 1e-6);
  EXPECT_NEAR(double(n[1].Anch.Y), 0, 1e-6);

  // Without width or height, the 192 × 96 viewBox is read as pixels at 96 per inch, giving 2 × 1
  // inches. The 96 × 48 rectangle becomes 1 × 0.5 inches, which is 25.4 × 12.7 mm.
  const auto pixels = import::ImportSvgText(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 192 96"><rect width="96" height="48"/></svg>)", "b");
  EXPECT_DOUBLE_EQ(pixels.WidthIn, 2);
  EXPECT_DOUBLE_EQ(pixels.HeightIn, 1);
  const Size s = SizeMm(ReadBack(pixels));
  EXPECT_NEAR(s.w, kMmPerInch, 1e-3);
  EXPECT_NEAR(s.h, kMmPerInch / 2, 1e-3);
}

TEST(SvgImport, ClosedFiguresEndWhereTheyStartAndOpenOnesDoNot) {
  const auto art = import::ImportSvgText(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
      R"(<path d="M10,10 H50 V50 Z L90,10 M60,60 L70,70"/></svg>)",
      "c");
  const TNodeList n = ReadBack(art);
  // Subpath 1: move, two lines, the closing line. Drawing on after Z starts
  // subpath 2 at the start. Subpath 3 is open.
  std::vector<int> vnums;
  for (const auto& r : n) vnums.push_back(r.VNum);
  // M, H, V and the line written for Z make records 1–4. L90,10 after Z restarts at 10,10 and
  // gives 1, 2. M60,60 L70,70 gives 1, 2.
  EXPECT_EQ(vnums, (std::vector<int>{1, 2, 3, 4, 1, 2, 1, 2}));
  // The closing record lands exactly on the start, compared with equality rather than a tolerance.
  EXPECT_EQ(n[3].Anch.X, n[0].Anch.X);
  EXPECT_EQ(n[3].Anch.Y, n[0].Anch.Y);
  EXPECT_EQ(n[4].Anch.X, n[0].Anch.X);
  // In the open subpath the last anchor differs from its first, so no closing segment was added.
  EXPECT_NE(n[7].Anch.X, n[6].Anch.X);
  EXPECT_EQ(art.Subpaths, 3u);
  // The first LF sits right after the first CR, so records end in CRLF.
  EXPECT_EQ(art.NodeText.find('\n'), art.NodeText.find("\r\n") + 1);
}

// Every arc piece stays within 0.01 mm of the true circle, large or small,
// and whatever the transforms stretch it by.
TEST(SvgImport, ArcsBecomeCubicsWithinAHundredthOfAMillimetre) {
  struct Case {
    double r, scale;  // radius in mm, then a group's scale
  } cases[] = {{1, 1}, {10, 1}, {100, 1}, {50, 20}, {400, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("r=" + std::to_string(c.r) + " scale " + std::to_string(c.scale));
    // A 3000-unit viewBox on a 3000 mm page makes one unit one millimetre. The translate centres
    // the circle, and the page height of 3000 maps Y 1500 back to 1500 after the flip.
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="3000mm" height="3000mm" viewBox="0 0 3000 3000">)"
        "<g transform=\"translate(1500,1500) scale(" + std::to_string(c.scale) + ")\"><circle r=\"" +
        std::to_string(c.r) + "\"/></g></svg>";
    const auto art = import::ImportSvgText(svg, "circle");
    const TNodeList n = ReadBack(art);
    // The centre in inches is 1500 / 25.4 ≈ 59.06 on both axes.
    const double cx = 1500 / kMmPerInch, cy = 1500 / kMmPerInch;
    double worst = 0;
    for (const auto& line : Outlines(n, 200))
      for (const P& p : line)
        worst = std::max(worst, std::fabs(std::hypot(p.x - cx, p.y - cy) * kMmPerInch - c.r * c.scale));
    EXPECT_LT(worst, 0.01);
  }
}

TEST(SvgImport, TextImagesAndClonesAreCountedAndLeftOut) {
  const auto art = import::ImportSvgFile(kFixtures + "text.svg");
  // text.svg has two text elements, and both are counted in the note.
  EXPECT_EQ(art.SkippedTexts, 2u);
  EXPECT_EQ(import::SkippedNote(art), "skipped 2 texts (convert text to paths first)");
  const auto more = import::ImportSvgText(
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">)"
      R"(<defs><text id="t">in a definition</text></defs><text>x</text>)"
      R"(<image xlink:href="data:image/png;base64,AAAA" width="5" height="5"/><use xlink:href="#t"/></svg>)",
      "d");
  // The text inside defs is not counted: only the drawn text is. The use element is counted as a
  // clone.
  EXPECT_EQ(import::SkippedNote(more),
            "skipped 1 text (convert text to paths first), 1 image (a cutter follows outlines only), "
            "1 clone (unlink clones first)");
  // Nothing drawable remains, so no records are written.
  EXPECT_EQ(more.Records, 0u);
}

TEST(SvgImport, NodeFileIsWrittenWholeAndReadBackAsIs) {
  // The native platform is installed before the node file is written to disk.
  platform::InstallPlatform(platform::CreateNativePlatform());
  const fs::path dir = fs::temp_directory_path() / "trimline-import-write";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto art = import::ImportSvgFile(kFixtures + "letter.svg");
  const std::string path = (dir / "CorelTemp.dat").string();
  import::WriteNodeFile(path, art);
  // The bytes on disk equal NodeText exactly, CRLF included.
  EXPECT_EQ(Slurp(path), art.NodeText);
  TNodeList nodes;
  pipeline::ReadNodeFileInto(path, nodes);
  EXPECT_EQ(nodes.size(), art.Records);
  // No file with the .part suffix is left beside the target after a successful write.
  EXPECT_FALSE(fs::exists(path + ".part"));
  // A folder that is not there: the cause, and nothing left behind.
  try {
    import::WriteNodeFile((dir / "none" / "x.dat").string(), art);
    ADD_FAILURE() << "no error";
  } catch (const support::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}

// ---- Bad input: a clear error or a bounded import, nothing read or fetched.

std::string ErrorOf(const std::string& svg) {
  // Returns the error message, or an empty string when the import succeeds; an empty result makes
  // the caller's find fail.
  try {
    import::ImportSvgText(svg, "bad.svg");
  } catch (const support::Exception& e) {
    return e.what();
  }
  return "";
}

// Each case must report this text as a substring of the error.
TEST(SvgImportBadInput, DamagedOrForeignDrawingsAreNamedErrors) {
  struct Case {
    std::string svg, error;
  } cases[] = {
      {"", "cannot read bad.svg: not a readable SVG drawing"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", "cannot read bad.svg: not a readable SVG drawing (line 1"},
      {"\x89PNG\r\n\x1a\n\0\0\0", "cannot read bad.svg: not a readable SVG drawing"},
      {"<html><body/></html>", "cannot read bad.svg: not an SVG drawing"},
      {"<svg width=\"10\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>", "not an SVG drawing"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0,0 L5,5\" "
       "transform=\"rotate(\"/></svg>",
       "cannot read bad.svg: a damaged SVG drawing"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>",
       "cannot read bad.svg: the drawing has no width or height"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M0,0 L1e300,0\"/></svg>",
       "cannot read bad.svg: a point lies outside any cutter's reach"},
      {"<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
       "width=\"1in\" height=\"1in\"><g>\xff\xfe\x13</g></svg>",
       "cannot read bad.svg: not a readable SVG drawing"},
      // An overflowed start: the arc from it was dropped without a word.
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M2e308,0 A5,5 0 0 1 "
       "9,9\"/></svg>",
       "cannot read bad.svg: a point lies outside any cutter's reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    // Anything the parser prints on its own would show up here and fail the check below.
    testing::internal::CaptureStderr();
    const std::string error = ErrorOf(c.svg);
    // The cause is in the error alone: the parser prints nothing of its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(SvgImportBadInput, EntityExpansionStaysBounded) {
  // Entity a is 8 characters. Each of b to k repeats the previous entity ten times, so &k; stands
  // for 10^10 copies of a, about 80 GB of text, if it were fully expanded.
  std::string svg = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"0,0 1,1 \">";
  for (char c = 'b'; c <= 'k'; ++c)
    svg += std::string("<!ENTITY ") + c + " \"&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) +
           ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" +
           char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";\">";
  svg += "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
         "<polyline points=\"&k;\"/><title>&k;</title></svg>";
  const auto start = std::chrono::steady_clock::now();
  const std::string error = ErrorOf(svg);
  // The 60-second limit only catches a hang, not slowness.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // hangs only
  EXPECT_NE(error.find("cannot read bad.svg"), std::string::npos) << error;
}

// An entity or DTD that names a local file, and references to a server on
// this host: the file is never opened, the server never gets a connection.
TEST(SvgImportBadInput, NothingOutsideTheDrawingIsReadOrFetched) {
  const fs::path dir = fs::temp_directory_path() / "trimline-import-outside";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string secret = (dir / "secret.txt").string();
  // A file with known content whose opening and whose text must both never appear.
  std::ofstream(secret) << "SECRET-7f3a";

  // A non-blocking loopback listener on port 0. The kernel picks the port, and getsockname reads
  // it back for the URLs.
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  // A non-blocking inotify watch on the file: any open or read of it queues an event.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);

  const std::string svgOpen =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"10mm\" height=\"10mm\">";
  const std::string body = "<rect width=\"5\" height=\"5\"/>";
  // The drawings reach outward in eight ways: a file-URL entity, a plain-path entity, a parameter
  // entity, an external DTD, an HTTP entity, an HTTP DTD, a stylesheet with image and use links,
  // and an XInclude.
  const std::string drawings[] = {
      "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + secret + "\">]>" + svgOpen + body + "<desc>&x;</desc></svg>",
      "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + secret + "\">]>" + svgOpen + body + "<title>&x;</title></svg>",
      "<!DOCTYPE svg [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]>" + svgOpen + body + "</svg>",
      "<!DOCTYPE svg SYSTEM \"file://" + secret + "\">" + svgOpen + body + "</svg>",
      "<!DOCTYPE svg [<!ENTITY x SYSTEM \"" + url + "/e\">]>" + svgOpen + body + "<desc>&x;</desc></svg>",
      "<!DOCTYPE svg SYSTEM \"" + url + "/dtd\">" + svgOpen + body + "</svg>",
      "<?xml-stylesheet href=\"" + url + "/css\"?>" + svgOpen + body + "<image xlink:href=\"" + url +
          "/i.png\" width=\"4\" height=\"4\"/><use xlink:href=\"" + url + "/u.svg#a\"/></svg>",
      svgOpen + "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"file://" + secret + "\"/>" + body +
          "</svg>",
  };
  for (const std::string& svg : drawings) {
    SCOPED_TRACE(svg);
    std::string text;
    // Either the rectangle imports, or the error names the file; both outcomes pass as long as
    // nothing outside was touched.
    try {
      text = import::ImportSvgText(svg, "outside.svg").NodeText;
      EXPECT_FALSE(text.empty());  // the rectangle still comes
    } catch (const support::Exception& e) {
      text = e.what();
      EXPECT_NE(text.find("cannot read outside.svg"), std::string::npos) << text;
    }
    // The file's text must not leak into the node text or into the message.
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    char events[4096];
    // With no event queued, read on the non-blocking descriptor returns -1. This is checked after
    // each drawing, so a failure points to the traced drawing.
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the local file was opened";
    // With no pending connection, accept on the non-blocking socket fails.
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "the server was contacted";
  }
  close(watch);
  close(server);
  fs::remove_all(dir);
}

// A drawing far too large for a cutter is refused before it is read; one
// under the bound with too many segments for a cut ends with a clear error
// too, not with a node file of gigabytes.
TEST(SvgImportBadInput, HugeDrawingsAreRefusedInBoundedTimeAndMemory) {
  const fs::path dir = fs::temp_directory_path() / "trimline-import-huge";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string huge = (dir / "huge.svg").string();
  {
    std::ofstream out(huge, std::ios::binary);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path d=\"M0,0";
    const std::string chunk = [] {
      std::string s;
      // 65,536 repeats of " l1,1" make a chunk of 327,680 bytes.
      for (int i = 0; i < 1 << 16; ++i) s += " l1,1";
      return s;
    }();
    while (out.tellp() < (200ll << 20)) out << chunk;
    out << "\"/></svg>";
  }
  ASSERT_GE(fs::file_size(huge), 200u << 20);
  const auto start = std::chrono::steady_clock::now();
  try {
    import::ImportSvgFile(huge);
    ADD_FAILURE() << "a 200 MB drawing was imported";
  } catch (const support::Exception& e) {
    // The size limit is checked before parsing, so the refusal comes well inside the time bound.
    EXPECT_NE(std::string(e.what()).find("is larger than 64 MB"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // hangs only

  std::string many = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><path d=\"M0,0";
  // This writes kMaxRecords + 1 relative lines that alternate +1 and −1, so the pen stays within
  // one unit of the origin. Only the segment count can then trip the limit.
  for (size_t i = 0; i <= import::kMaxRecords; ++i) many += (i & 1) ? "l1,0" : "l-1,0";
  many += "\"/></svg>";
  const std::string error = ErrorOf(many);
  EXPECT_NE(error.find("more than " + std::to_string(import::kMaxRecords) + " segments"), std::string::npos)
      << error;
  fs::remove_all(dir);
}

}  // namespace
