#include "import/SvgImport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <svgpp/policy/xml/libxml2.hpp>
#include <svgpp/svgpp.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "support/Exceptions.h"
#include "support/Text.h"

namespace import {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPxPerInch = 96;
// Beyond this the artwork is no drawing for a cutter (its numbers would
// not survive the node file's text).
constexpr double kMaxInches = 1e6;

using Matrix = std::array<double, 6>;  // a b c d e f, as SVG writes it

Matrix Multiply(const Matrix& m, const Matrix& n) {
  return {m[0] * n[0] + m[2] * n[1],        m[1] * n[0] + m[3] * n[1],
          m[0] * n[2] + m[2] * n[3],        m[1] * n[2] + m[3] * n[3],
          m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

struct Pt {
  double x = 0, y = 0;
};

bool operator==(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }

// The node file's text of one number: fixed notation, "." whatever the locale.
void AppendNumber(std::string& out, double v) {
  if (std::fabs(v) < 5e-7) v = 0;  // no "-0.000000"
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

// The writer of node records. Points arrive in the drawing's pixels (after
// every transform); the node file holds inches with Y up from the page's foot.
class NodeWriter {
 public:
  explicit NodeWriter(SvgArtwork& art) : art_(art) {}
  void SetPageHeight(double px) { pageHeightPx_ = px; }

  void Move(Pt p) {
    pendingMove_ = true;
    moveTo_ = p;
  }
  void Line(Pt p) {
    StartIfPending();
    Emit(Node(p), {}, {}, {}, 0);
  }
  void Cubic(Pt from, Pt c1, Pt c2, Pt to) {
    StartIfPending();
    const Pt a = Node(from), b = Node(c1), c = Node(c2), d = Node(to);
    Emit(a, Polar(a, b), Polar(d, c), d, 1);
  }

 private:
  Pt Node(Pt p) const {
    Pt n{p.x / kPxPerInch, (pageHeightPx_ - p.y) / kPxPerInch};
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || std::fabs(n.x) > kMaxInches ||
        std::fabs(n.y) > kMaxInches)
      throw support::Exception("a point lies outside any cutter's reach");
    return n;
  }
  // A handle as the node file keeps it: its length, then its angle in degrees.
  static Pt Polar(Pt from, Pt to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double len = std::hypot(dx, dy);
    return {len, len == 0 ? 0 : std::atan2(dy, dx) * 180 / kPi};
  }
  // A subpath that only moves draws nothing, so it gets no record.
  void StartIfPending() {
    if (!pendingMove_) return;
    pendingMove_ = false;
    vnum_ = 0;
    ++art_.Subpaths;
    Emit(Node(moveTo_), {}, {}, {}, 0);
  }
  void Emit(Pt anch, Pt left, Pt right, Pt next, int typ) {
    if (art_.Records >= kMaxRecords)
      throw support::Exception("the drawing has more than " + std::to_string(kMaxRecords) +
                               " segments, more than a cutter job can hold");
    std::string& out = art_.NodeText;
    for (double v : {anch.x, anch.y, left.x, left.y, right.x, right.y, next.x, next.y}) {
      AppendNumber(out, v);
      out += ' ';
    }
    out += std::to_string(++vnum_);
    out += typ ? " 1 0\r\n" : " 0 0\r\n";
    ++art_.Records;
  }

  SvgArtwork& art_;
  double pageHeightPx_ = 0;
  bool pendingMove_ = false;
  Pt moveTo_;
  int vnum_ = 0;
};

// The largest factor by which the matrix stretches any direction.
double Stretch(const Matrix& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double s = a * a + b * b + c * c + d * d;
  const double det = a * d - b * c;
  return std::sqrt(std::max(0.0, (s + std::sqrt(std::max(0.0, s * s - 4 * det * det))) / 2));
}

// The pieces an arc of radius RadiusMm is cut into over Sweep radians, so
// that each cubic stays within the tolerance (a quarter circle's cubic
// strays 2.7e-4 of the radius, and the error grows with the sixth power of
// the angle).
int ArcPieces(double sweep, double radiusMm) {
  double piece = kPi / 2;
  if (radiusMm > 0) piece = std::min(piece, kPi / 2 * std::pow(kArcToleranceMm / (radiusMm * 2.7e-4), 1.0 / 6));
  const double n = std::ceil(std::fabs(sweep) / piece - 1e-9);
  return int(std::clamp(n, 1.0, 4096.0));
}

// SVG++ hands the drawing over element by element; one context follows the
// whole document, keeping a transform per open element.
class Importer {
 public:
  explicit Importer(SvgArtwork& art) : art_(art), out_(art) { stack_.push_back(Identity()); }

  static Matrix Identity() { return {1, 0, 0, 1, 0, 0}; }

  // Elements.
  void on_enter_element(svgpp::tag::element::any) {
    stack_.push_back(stack_.back());
    ++depth_;
  }
  void on_exit_element() {
    stack_.pop_back();
    --depth_;
  }
  void transform_matrix(const boost::array<double, 6>& m) {
    stack_.back() = Multiply(stack_.back(), {m[0], m[1], m[2], m[3], m[4], m[5]});
  }

  // Viewports: the outermost one (the document's element, which gets no
  // enter event) is the page.
  void set_viewport(double x, double y, double w, double h) {
    if (depth_ == 0 && !pageSet_) {
      pageSet_ = true;
      art_.WidthIn = w / kPxPerInch;
      art_.HeightIn = h / kPxPerInch;
      out_.SetPageHeight(h);
    }
  }
  void set_viewbox_size(double, double) {}
  void disable_rendering() {
    if (depth_ == 0) throw support::Exception("the drawing has no width or height");
  }

  // Path data, in absolute coordinates with every shorthand spelled out.
  void path_move_to(double x, double y, svgpp::tag::coordinate::absolute) {
    cur_ = start_ = {x, y};
    out_.Move(Apply(cur_));
    closed_ = false;
  }
  void path_line_to(double x, double y, svgpp::tag::coordinate::absolute) {
    Reopen();
    cur_ = {x, y};
    out_.Line(Apply(cur_));
  }
  void path_cubic_bezier_to(double x1, double y1, double x2, double y2, double x, double y,
                            svgpp::tag::coordinate::absolute) {
    Reopen();
    const Pt to{x, y};
    out_.Cubic(Apply(cur_), Apply({x1, y1}), Apply({x2, y2}), Apply(to));
    cur_ = to;
  }
  void path_quadratic_bezier_to(double x1, double y1, double x, double y,
                                svgpp::tag::coordinate::absolute) {
    const Pt c{x1, y1};
    path_cubic_bezier_to(cur_.x + 2.0 / 3 * (c.x - cur_.x), cur_.y + 2.0 / 3 * (c.y - cur_.y),
                         x + 2.0 / 3 * (c.x - x), y + 2.0 / 3 * (c.y - y), x, y,
                         svgpp::tag::coordinate::absolute());
  }
  void path_elliptical_arc_to(double rx, double ry, double rotation, bool large, bool sweep, double x,
                              double y, svgpp::tag::coordinate::absolute) {
    Arc(rx, ry, rotation, large, sweep, {x, y});
  }
  void path_close_subpath() {
    if (!(cur_ == start_)) path_line_to(start_.x, start_.y, svgpp::tag::coordinate::absolute());
    closed_ = true;
  }
  void path_exit() {}

 private:
  Pt Apply(Pt p) const {
    const Matrix& m = stack_.back();
    return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
  }
  // Drawing on after a close starts a new subpath where the last one began.
  void Reopen() {
    if (!closed_) return;
    closed_ = false;
    out_.Move(Apply(start_));
  }

  // The arc as the SVG implementation notes define it (endpoint to centre
  // form), then cubic pieces of equal angle.
  void Arc(double rx, double ry, double rotationDeg, bool large, bool sweep, Pt to) {
    Reopen();
    const Pt from = cur_;
    if (from == to) return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx == 0 || ry == 0) {
      path_line_to(to.x, to.y, svgpp::tag::coordinate::absolute());
      return;
    }
    const double phi = rotationDeg * kPi / 180, cp = std::cos(phi), sp = std::sin(phi);
    const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
    const double x1 = cp * hx + sp * hy, y1 = -sp * hx + cp * hy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    if (large == sweep) coef = -coef;
    const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
    const double cx = cp * cx1 - sp * cy1 + (from.x + to.x) / 2;
    const double cy = sp * cx1 + cp * cy1 + (from.y + to.y) / 2;
    const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry;
    const double vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
    const double theta = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    // Ends too far out for the arithmetic, or too close for it to see an
    // angle: the line to the end (which refuses a point beyond reach).
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy) || delta == 0) {
      path_line_to(to.x, to.y, svgpp::tag::coordinate::absolute());
      return;
    }

    const double radiusMm = std::max(rx, ry) * Stretch(stack_.back()) / kPxPerInch * 25.4;
    const int n = ArcPieces(delta, radiusMm);
    const double d = delta / n, k = 4.0 / 3 * std::tan(d / 4);
    auto onEllipse = [&](double ex, double ey) {
      return Pt{cx + rx * cp * ex - ry * sp * ey, cy + rx * sp * ex + ry * cp * ey};
    };
    for (int i = 0; i < n; ++i) {
      const double a = theta + i * d, b = a + d;
      const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
      const Pt c1 = onEllipse(ca - k * sa, sa + k * ca);
      const Pt c2 = onEllipse(cb + k * sb, sb - k * cb);
      const Pt end = i + 1 == n ? to : onEllipse(cb, sb);
      path_cubic_bezier_to(c1.x, c1.y, c2.x, c2.y, end.x, end.y, svgpp::tag::coordinate::absolute());
    }
  }

  SvgArtwork& art_;
  NodeWriter out_;
  std::vector<Matrix> stack_;
  int depth_ = 0;
  bool pageSet_ = false;
  Pt cur_, start_;
  bool closed_ = false;
};

// The import's own context: the length units (a percentage is of the page).
struct Context : Importer {
  using Importer::Importer;
  svgpp::factory::length::unitless<> lengths;
  const svgpp::factory::length::unitless<>& length_factory() const { return lengths; }
};

// What a drawing program adds (its own attributes, elements of other SVG
// versions) is no error: it is passed over, as any viewer does.
struct PassOverUnknown : svgpp::policy::error::raise_exception<Context> {
  template <class XMLElement, class ElementName>
  static bool unknown_element(const Context&, const XMLElement&, const ElementName&) {
    return true;
  }
  template <class XMLAttribute, class AttributeName, class Namespace>
  static bool unknown_attribute(const Context&, const XMLAttribute&, const AttributeName&, Namespace,
                                svgpp::tag::source::attribute) {
    return true;
  }
  template <class XMLAttribute, class AttributeName>
  static bool unknown_attribute(const Context&, const XMLAttribute&, const AttributeName&,
                                svgpp::tag::source::css) {
    return true;
  }
};

// Absolute coordinates, no shorthands, quadratics as cubics; arcs come as
// arcs so that their pieces follow the tolerance above.
struct PathPolicy {
  static const bool absolute_coordinates_only = true;
  static const bool no_ortho_line_to = true;
  static const bool no_quadratic_bezier_shorthand = true;
  static const bool no_cubic_bezier_shorthand = true;
  static const bool quadratic_bezier_as_cubic = false;
  static const bool arc_as_cubic_bezier = false;
};

using ProcessedElements = boost::mpl::set<
    svgpp::tag::element::svg, svgpp::tag::element::g, svgpp::tag::element::a,
    svgpp::tag::element::switch_, svgpp::tag::element::path, svgpp::tag::element::rect,
    svgpp::tag::element::circle, svgpp::tag::element::ellipse, svgpp::tag::element::line,
    svgpp::tag::element::polyline, svgpp::tag::element::polygon>::type;

using ProcessedAttributes = boost::mpl::fold<
    boost::mpl::protect<boost::mpl::joint_view<svgpp::traits::shapes_attributes_by_element,
                                               svgpp::traits::viewport_attributes>>,
    boost::mpl::set<svgpp::tag::attribute::transform>::type,
    boost::mpl::insert<boost::mpl::_1, boost::mpl::_2>>::type;

// No entity, DTD or other resource is ever loaded from outside the text.
xmlParserInputPtr RefuseExternal(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// libxml2 prints some errors itself (a failed encoding conversion, for one);
// the cause is in the error the import raises.
void Quiet(void*, const char*, ...) {}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XmlFree {
  void operator()(xmlChar* s) const { xmlFree(s); }
};

bool IsSvgElement(const xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), "http://www.w3.org/2000/svg") == 0 &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// What the import leaves out and says so; nothing under a definition
// (which is never drawn by itself) counts.
void CountSkipped(const xmlNode* n, SvgArtwork& art) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (IsSvgElement(n, "defs") || IsSvgElement(n, "symbol") || IsSvgElement(n, "clipPath") ||
        IsSvgElement(n, "mask") || IsSvgElement(n, "pattern") || IsSvgElement(n, "marker"))
      continue;
    if (IsSvgElement(n, "text") || IsSvgElement(n, "flowRoot")) {
      ++art.SkippedTexts;
      continue;
    }
    if (IsSvgElement(n, "image")) ++art.SkippedImages;
    if (IsSvgElement(n, "use")) ++art.SkippedClones;
    CountSkipped(n->children, art);
  }
}

// The four numbers of a viewBox, when the root has a valid one.
bool RootViewBox(xmlNode* root, double& w, double& h) {
  std::unique_ptr<xmlChar, XmlFree> vb(xmlGetProp(root, BAD_CAST "viewBox"));
  if (!vb) return false;
  double x, y;
  char tail;
  std::string text(reinterpret_cast<const char*>(vb.get()));
  std::replace(text.begin(), text.end(), ',', ' ');
  return std::sscanf(text.c_str(), "%lf %lf %lf %lf %c", &x, &y, &w, &h, &tail) == 4 && w > 0 && h > 0;
}

bool HasLength(xmlNode* root, const char* name) {
  std::unique_ptr<xmlChar, XmlFree> v(xmlGetProp(root, BAD_CAST name));
  if (!v) return false;
  std::string text(reinterpret_cast<const char*>(v.get()));
  return !text.empty() && text.find('%') == std::string::npos;
}

}  // namespace

bool IsSvgPath(std::string_view path) {
  return EndsWithNoCase(path, ".svg");
}

SvgArtwork ImportSvgText(std::string_view text, const std::string& name) {
  if (text.size() > kMaxSvgBytes)
    throw support::Exception(name + " is larger than " + std::to_string(kMaxSvgBytes >> 20) +
                             " MB, too large for a drawing to cut");
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternal);
  });
  xmlSetGenericErrorFunc(nullptr, Quiet);  // libxml2 keeps it per thread
  // No NOENT (entities stay unexpanded), no DTDLOAD or DTDATTR, no XINCLUDE.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, options));
  if (!doc) {
    const xmlError* e = xmlGetLastError();
    std::string why = e && e->message ? e->message : "not XML";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    if (e && e->line > 0) why = "line " + std::to_string(e->line) + ": " + why;
    throw support::Exception("cannot read " + name + ": not a readable SVG drawing (" + why + ")");
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !IsSvgElement(root, "svg"))
    throw support::Exception("cannot read " + name + ": not an SVG drawing (no <svg> element)");

  SvgArtwork art;
  CountSkipped(root->children, art);
  Importer importer(art);
  try {
    // A drawing sized only by its viewBox is that many pixels.
    double vbw = 0, vbh = 0;
    const bool sizedByViewBox =
        (!HasLength(root, "width") || !HasLength(root, "height")) && RootViewBox(root, vbw, vbh);
    Context context(art);
    if (sizedByViewBox) context.lengths.set_viewport_size(vbw, vbh);
    svgpp::document_traversal<
        svgpp::processed_elements<ProcessedElements>,
        svgpp::processed_attributes<ProcessedAttributes>,
        svgpp::viewport_policy<svgpp::policy::viewport::as_transform>,
        svgpp::path_policy<PathPolicy>, svgpp::error_policy<PassOverUnknown>,
        svgpp::length_policy<svgpp::policy::length::forward_to_method<Context, const svgpp::factory::length::unitless<>>>>::
        load_document(root, context);
  } catch (const support::Exception& e) {
    throw support::Exception("cannot read " + name + ": " + e.what());
  } catch (const std::exception& e) {
    throw support::Exception("cannot read " + name + ": a damaged SVG drawing (" + e.what() + ")");
  }
  return art;
}

SvgArtwork ImportSvgFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw support::Exception("cannot read " + path + ": " + std::strerror(EISDIR));
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw support::Exception("cannot read " + path + ": " + std::strerror(errno ? errno : ENOENT));
  // Read at most one byte past the bound, so that no file (nor a device
  // that never ends) is taken whole when it is too large.
  std::string text;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxSvgBytes)
    throw support::Exception(path + " is larger than " + std::to_string(kMaxSvgBytes >> 20) +
                             " MB, too large for a drawing to cut");
  char buf[1 << 16];
  while (in && text.size() <= kMaxSvgBytes) {
    in.read(buf, sizeof buf);
    text.append(buf, size_t(in.gcount()));
  }
  if (in.bad()) throw support::Exception("cannot read " + path + ": a read error");
  return ImportSvgText(text, path);
}

std::string SkippedNote(const SvgArtwork& art) {
  std::string note;
  auto add = [&](size_t n, const char* one, const char* many, const char* hint) {
    if (!n) return;
    note += note.empty() ? "skipped " : ", ";
    note += std::to_string(n) + " " + (n == 1 ? one : many) + hint;
  };
  add(art.SkippedTexts, "text", "texts", " (convert text to paths first)");
  add(art.SkippedImages, "image", "images", " (a cutter follows outlines only)");
  add(art.SkippedClones, "clone", "clones", " (unlink clones first)");
  return note;
}

void WriteNodeFile(const std::string& path, const SvgArtwork& art) {
  const std::string temp = path + ".part";
  {
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw support::Exception("cannot write " + path + ": " + std::strerror(errno ? errno : EACCES));
    out.write(art.NodeText.data(), std::streamsize(art.NodeText.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw support::Exception("cannot write " + path + ": the disk is full or failing");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw support::Exception("cannot write " + path + ": " + ec.message());
  }
}

}  // namespace import
