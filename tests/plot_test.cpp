// cfdlink-plot: reading profile libraries of every layout the writers
// produce, the structure of the SVG drawn from them (checked by parsing it
// as XML), the damage messages, and the command line end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfdlink_version.h"
#include "plot_cli.h"
#include "profile_library.h"
#include "report_reader.h"
#include "svg_plot.h"
#include "test_files.h"
#include "text_formats.h"

namespace {

// ---------------------------------------------------------------------------
// A strict XML well-formedness checker with a tiny tree, enough to read the
// pictures: declaration, elements, attributes, character data, references,
// comments; no document type (a picture needs none).

struct XmlNode {
  // Nodes form a tree owned from the root down through unique_ptr. The queries hand out raw
  // pointers, so the tree that parse_xml returned has to outlive whatever was collected from it.
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::string text;  // character data directly inside, references decoded

  // Returns a pointer into this node, or null when the attribute is absent. The first match is
  // also the sole one, because the checker refuses an element that repeats an attribute.
  const std::string* attr(const std::string& key) const {
    for (const auto& [k, v] : attrs) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  // Compares the whole attribute value rather than one word of it. A group of class "panel
  // not-located" therefore does not answer to "panel", and the tests rely on this to tell drawn
  // panels from marked ones.
  bool has_class(const std::string& c) const {
    const std::string* v = attr("class");
    return v != nullptr && *v == c;
  }
  // Visits the node itself before its children, so results come out in document order. Tests index
  // into these lists and match them with paths and entries by position.
  void collect(const std::function<bool(const XmlNode&)>& pick, std::vector<const XmlNode*>& out) const {
    if (pick(*this)) out.push_back(this);
    for (const auto& ch : children) ch->collect(pick, out);
  }
  // An empty cls accepts an element of any class. The search starts at this node, so a panel asked
  // for its "g" elements can return itself among them.
  std::vector<const XmlNode*> all(const std::string& element, const std::string& cls = "") const {
    std::vector<const XmlNode*> out;
    collect([&](const XmlNode& n) { return n.name == element && (cls.empty() || n.has_class(cls)); }, out);
    return out;
  }
};

class XmlChecker {
 public:
  // The checker keeps a reference to the text and copies nothing, so the string must live until
  // parse() is done. parse_xml creates and uses the checker within one expression, which makes a
  // temporary argument fine.
  explicit XmlChecker(const std::string& doc) : s_(doc) {}

  // The encoding pass runs first over the whole text, so the later steps can move byte by byte and
  // copy multi-byte characters without looking at them again. A malformed document ends in a
  // runtime_error, never in a partial tree.
  std::unique_ptr<XmlNode> parse() {
    check_encoding();
    // A declaration is accepted at byte 0 and nowhere else. After a leading blank the same text
    // would reach misc(), which refuses it as a processing instruction.
    if (s_.compare(0, 5, "<?xml") == 0) {
      std::size_t end = s_.find("?>");
      if (end == std::string::npos) fail("unterminated declaration");
      std::string decl = s_.substr(0, end);
      if (decl.find("version=\"1.0\"") == std::string::npos) fail("declaration without version 1.0");
      i_ = end + 2;
    }
    misc();
    if (!peek("<")) fail("no root element");
    auto root = element();
    misc();
    // Blanks and comments may follow the root and have been skipped by now, so anything left is an
    // error. The second element of "<a/><b/>" is caught here.
    if (i_ != s_.size()) fail("text after the root element");
    return root;
  }

 private:
  // Being noreturn, this lets callers continue as if the condition held, without a return after
  // the call. The message takes its byte position from i_, so code that scans with another index
  // has to set i_ first.
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("XML not well-formed at byte " + std::to_string(i_) + ": " + why);
  }
  // Needs i_ to be at most the text's size, since compare() throws beyond that. At the very end it
  // compares an empty rest and returns false for the non-empty marks used here.
  bool peek(const char* t) const { return s_.compare(i_, std::strlen(t), t) == 0; }
  bool at_end() const { return i_ >= s_.size(); }
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_blanks() {
    while (!at_end() && blank(s_[i_])) ++i_;
  }
  // The ranges leave out the control characters other than tab, line feed and carriage return, the
  // surrogates D800 to DFFF, and FFFE and FFFF.
  static bool xml_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
  }

  // The whole document is UTF-8 of XML characters.
  void check_encoding() {
    const auto* b = reinterpret_cast<const unsigned char*>(s_.data());
    for (std::size_t k = 0; k < s_.size();) {
      unsigned long c = b[k];
      std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
      if (len == 0 || k + len > s_.size()) {
        i_ = k;
        fail("bad UTF-8");
      }
      if (len > 1) c &= 0xFFul >> (len + 1);
      for (std::size_t m = 1; m < len; ++m) {
        if ((b[k + m] & 0xC0) != 0x80) {
          i_ = k;
          fail("bad UTF-8");
        }
        c = (c << 6) | (b[k + m] & 0x3F);
      }
      static const unsigned long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (c < kMin[len] || !xml_char(c)) {
        i_ = k;
        fail("overlong UTF-8 or not an XML character");
      }
      k += len;
    }
  }

  // Takes the longest run of name characters from i_ and leaves i_ just behind it. Non-ASCII
  // letters, which XML allows in names, are not expected in these pictures. The casts are needed
  // because isalpha and isdigit are undefined for negative values.
  std::string name() {
    std::size_t start = i_;
    auto first = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; };
    auto rest = [&](char c) { return first(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'; };
    if (at_end() || !first(s_[i_])) fail("expected a name");
    while (!at_end() && rest(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  // Expects a code point that xml_char has accepted, so four bytes are enough. As an example,
  // 0x20AC takes the third branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
  void append_utf8(std::string& out, unsigned long c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  void reference(std::string& out) {
    ++i_;  // '&'
    std::size_t semi = s_.find(';', i_);
    if (semi == std::string::npos || semi - i_ > 10) fail("unterminated reference");
    std::string ref = s_.substr(i_, semi - i_);
    static const std::map<std::string, char> kNamed = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    if (auto it = kNamed.find(ref); it != kNamed.end()) {
      out += it->second;
    } else if (ref.size() > 1 && ref[0] == '#') {
      bool hex = ref[1] == 'x';
      std::string digits = ref.substr(hex ? 2 : 1);
      if (digits.empty() ||
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
        fail("bad character reference");
      }
      unsigned long c = std::stoul(digits, nullptr, hex ? 16 : 10);
      if (!xml_char(c)) fail("character reference to a non-character");
      append_utf8(out, c);
    } else {
      fail("unknown entity &" + ref + ";");
    }
    i_ = semi + 1;
  }

  void comment() {
    // The search starts behind the four-character opener so that its own dashes do not count. XML
    // bans a double dash inside a comment, so the first one found has to be the start of the
    // closing "-->".
    std::size_t end = s_.find("--", i_ + 4);
    if (end == std::string::npos || s_.compare(end, 3, "-->") != 0) fail("bad comment");
    i_ = end + 3;
  }

  // Handles what may surround the root element: blanks and comments in any number. The comment
  // test has to come before the one for "<!", which would otherwise refuse comments as
  // declarations. Other text is left for parse() to judge.
  void misc() {
    for (;;) {
      skip_blanks();
      if (peek("<!--")) {
        comment();
      } else if (peek("<!")) {
        fail("document type or other declaration");
      } else if (peek("<?")) {
        fail("processing instruction");
      } else {
        return;
      }
    }
  }

  // Called with i_ on the opening bracket, it returns with i_ behind the element's end. Nested
  // elements are read by recursion, so the call depth equals the nesting depth of the document.
  std::unique_ptr<XmlNode> element() {
    ++i_;  // '<'
    auto node = std::make_unique<XmlNode>();
    node->name = name();
    std::set<std::string> seen;
    for (;;) {
      // The blank has to be noted before it is skipped, because only this tells "<a b='1' c='2'/>"
      // from the malformed form without a space between the attributes. The end marks of the tag
      // are tested first, as they need no blank.
      bool had_blank = !at_end() && blank(s_[i_]);
      skip_blanks();
      if (at_end()) fail("unterminated start tag");
      if (peek("/>")) {
        i_ += 2;
        return node;
      }
      if (peek(">")) {
        ++i_;
        break;
      }
      if (!had_blank) fail("attributes must be separated by blanks");
      std::string key = name();
      // insert() reports whether the name was new. A duplicate makes the document malformed, and
      // attr() depends on there being none.
      if (!seen.insert(key).second) fail("duplicate attribute " + key);
      skip_blanks();
      if (!peek("=")) fail("expected '='");
      ++i_;
      skip_blanks();
      if (at_end() || (s_[i_] != '"' && s_[i_] != '\'')) fail("unquoted attribute value");
      // The value runs to the same kind of quote that opened it, so the other kind may appear
      // inside. References are decoded on the way, hence attr() returns the text a viewer would
      // see.
      char q = s_[i_++];
      std::string value;
      while (!at_end() && s_[i_] != q) {
        if (s_[i_] == '<') fail("'<' in an attribute value");
        if (s_[i_] == '&') {
          reference(value);
        } else {
          value += s_[i_++];
        }
      }
      if (at_end()) fail("unterminated attribute value");
      ++i_;
      node->attrs.emplace_back(key, value);
    }
    // Content up to the matching end tag.
    for (;;) {
      if (at_end()) fail("element <" + node->name + "> is not closed");
      if (peek("</")) {
        i_ += 2;
        // Reading the end tag's name both checks it and moves past it. This is where crossed tags
        // such as "<a><b></a></b>" fail.
        if (name() != node->name) fail("end tag does not match <" + node->name + ">");
        skip_blanks();
        if (!peek(">")) fail("bad end tag");
        ++i_;
        return node;
      }
      // The more specific openers are tried first: comment, then CDATA, then the other
      // declarations, then a child element. Moving the plain "<" up would send all of them into
      // element().
      if (peek("<!--")) {
        comment();
      } else if (peek("<![CDATA[")) {
        std::size_t end = s_.find("]]>", i_);
        if (end == std::string::npos) fail("unterminated CDATA");
        // The 9 is the length of the CDATA opener. The section's content is appended as it stands,
        // without decoding references, because an ampersand has no special meaning there.
        node->text += s_.substr(i_ + 9, end - i_ - 9);
        i_ = end + 3;
      } else if (peek("<!") || peek("<?")) {
        fail("declaration inside an element");
      } else if (peek("<")) {
        // Text before and after a child is joined in this node's text, while the child keeps its
        // own. The order between text and children is not recorded.
        node->children.push_back(element());
      } else if (s_[i_] == '&') {
        reference(node->text);
      } else {
        // XML forbids this sequence in character data even though a lone ">" is allowed. The test
        // runs at each character, so a renderer that leaves "]]>" unescaped in a caption is
        // caught.
        if (peek("]]>")) fail("']]>' in character data");
        node->text += s_[i_++];
      }
    }
  }

  const std::string& s_;
  // Position of the next unread byte, never beyond the size of the text. The encoding pass uses
  // its own index and sets this one just before it reports an error.
  std::size_t i_ = 0;
};

std::unique_ptr<XmlNode> parse_xml(const std::string& doc) { return XmlChecker(doc).parse(); }

// ---------------------------------------------------------------------------
// Library texts, written with the writers' own conversions.

enum class EntryFormat { IntFixed, IntExp, TimeF, TimeLf };

// The switches are independent, so a test can also write a library that breaks the format's rules,
// such as a PYX one without position lines. The cases fill it by position: pyx, position,
// wind_label, entry.
struct LibLayout {
  bool pyx;
  bool position;
  bool wind_label;
  EntryFormat entry;
};

// The cases give an id and entries and leave pos at its default. Those three numbers are exact in
// binary and survive printing with six decimals, so a read position can be compared without a
// tolerance.
struct PathData {
  long id;
  std::vector<std::pair<double, double>> entries;
  double pos[3] = {1.5, -2.25, 3.0};
};

// The attribute lets the compiler check arguments against the format string. A mismatch between
// %ld and an int would otherwise surface as a garbled library.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends one formatted line to out. Text beyond 511 characters would be cut without notice, which
// is ample for the short lines written here. The overlong line of the damage tests is built as a
// string instead.
void add(std::string& out, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  out += buf;
}

// Writes title, section line and count, then for each path a head, an optional position, a range
// line and the entries. The range is printed as passed and not derived from the entries. The end
// mark has no line break after it, so the split in base_lines yields it as the last line.
std::string library_text(const LibLayout& l, const std::vector<PathData>& paths, double lo, double hi) {
  std::string t = l.pyx ? "Wind and Species profiles created from PYX TALVORN\nwind and species profiles:\n"
                        : "Wind profiles created from TALVORN\nwind profiles:\n";
  add(t, "%ld\n", static_cast<long>(paths.size()));
  for (std::size_t m = 0; m < paths.size(); ++m) {
    const PathData& p = paths[m];
    add(t, "%ld %ld %ld Path_%ld\n", static_cast<long>(m + 1), static_cast<long>(p.entries.size()), 2L, p.id);
    if (l.position) add(t, "%f %f %f\n", p.pos[0], p.pos[1], p.pos[2]);
    if (l.wind_label) {
      add(t, "Wind angle %f-%f\n", lo, hi);
    } else {
      add(t, "Time(s) %f-%f\n", lo, hi);
    }
    for (const auto& [key, value] : p.entries) {
      // Cuts the key the way an integer key is written: 22.5 becomes 22 and 337.5 becomes 337. The
      // step through short also means that keys beyond 32767 would not keep their value.
      int ikey = static_cast<short>(static_cast<int>(key));
      switch (l.entry) {
        // Three decimals, so a read value can differ from the given one by up to 0.0005. The
        // exponent forms below keep six decimals of the mantissa, which small concentrations such
        // as 1.5e-6 need.
        case EntryFormat::IntFixed: add(t, " %d %5.3lf\n", ikey, value); break;
        case EntryFormat::IntExp: add(t, " %d %le\n", ikey, value); break;
        case EntryFormat::TimeF: add(t, " %f %le\n", key, value); break;
        case EntryFormat::TimeLf: add(t, " %lf %le\n", key, value); break;
      }
    }
  }
  return t + "-999 end library";
}

bool read_text(const std::string& text, profiles::Library& lib, profiles::LibraryError& err,
               profiles::ReadOptions opt = {}) {
  TempDir dir;
  write_file(dir.file("lib.lb2"), text);
  return profiles::read_library_file(dir.file("lib.lb2"), opt, lib, err);
}

// Reads "x,y x,y ..." into pairs. A polyline without a points attribute gives an empty list, while
// a malformed one throws, so that a broken picture is not mistaken for an empty profile.
std::vector<std::pair<double, double>> points_of(const XmlNode& polyline) {
  std::vector<std::pair<double, double>> pts;
  const std::string* p = polyline.attr("points");
  if (p == nullptr) return pts;
  const char* s = p->c_str();
  while (*s) {
    char* end = nullptr;
    double x = std::strtod(s, &end);
    // strtod leaves end at s when it found no number. The comma must follow x directly; the number
    // after it is read the same way and may be followed by blanks.
    if (end == s || *end != ',') throw std::runtime_error("bad points list");
    s = end + 1;
    double y = std::strtod(s, &end);
    if (end == s) throw std::runtime_error("bad points list");
    pts.emplace_back(x, y);
    s = end;
    while (*s == ' ') ++s;
  }
  return pts;
}

// The attribute has to exist, because the pointer from attr() is dereferenced directly. A value
// that does not start with a number makes stod throw.
double num(const XmlNode& n, const char* a) { return std::stod(*n.attr(a)); }

// Every vertex of a panel, over all its polylines, in order.
std::vector<std::pair<double, double>> vertices(const XmlNode& panel) {
  // Joins the polylines of the panel in document order. Index k equals entry k as long as no entry
  // was dropped; after a non-finite entry or thinning the positions shift.
  std::vector<std::pair<double, double>> all;
  for (const XmlNode* pl : panel.all("polyline", "profile")) {
    auto pts = points_of(*pl);
    all.insert(all.end(), pts.begin(), pts.end());
  }
  return all;
}

// Looks for the labels inside the axis group first, so the horizontal and the vertical axis stay
// apart although their labels share one class. An axis the panel does not have yields an empty
// list.
std::vector<std::string> tick_labels(const XmlNode& panel, const char* axis) {
  std::vector<std::string> out;
  for (const XmlNode* g : panel.all("g", axis)) {
    for (const XmlNode* t : g->all("text", "tick-label")) out.push_back(t->text);
  }
  return out;
}

// The power of ten an axis label names ("time (×10³ s)"), or 1.
double label_power(const std::string& label) {
  std::size_t at = label.find("\u00D710");
  if (at == std::string::npos) return 1.0;
  // Superscript digits are not contiguous in Unicode: 1, 2 and 3 take two bytes in UTF-8 and the
  // others three. The loop below therefore matches whole strings and advances by each one's own
  // length.
  static const std::pair<const char*, char> kSup[] = {
      {"\u207B", '-'}, {"\u2070", '0'}, {"\u00B9", '1'}, {"\u00B2", '2'}, {"\u00B3", '3'}, {"\u2074", '4'},
      {"\u2075", '5'}, {"\u2076", '6'}, {"\u2077", '7'}, {"\u2078", '8'}, {"\u2079", '9'}};
  std::string digits;
  for (std::size_t i = at + std::strlen("\u00D710"); i < label.size();) {
    bool found = false;
    for (const auto& [sup, c] : kSup) {
      if (label.compare(i, std::strlen(sup), sup) == 0) {
        digits += c;
        i += std::strlen(sup);
        found = true;
        break;
      }
    }
    if (!found) break;
  }
  // For "×10³" the digits are "3" and the result is 1000; a superscript minus followed by 6 gives
  // 1e-6. Reading stops at the first character that is no superscript, such as the blank before a
  // unit.
  return std::pow(10.0, std::stoi(digits));
}

// What the ticks of a linear axis say: value shown and position, where the
// label's power of ten is taken into account.
std::vector<std::pair<double, double>> axis_ticks(const XmlNode& panel, const char* axis) {
  // Pairs of the value a tick stands for and its coordinate along the axis. They let a test judge
  // vertices by what a reader of the picture would see instead of by the renderer's own scale.
  std::vector<std::pair<double, double>> out;
  for (const XmlNode* g : panel.all("g", axis)) {
    auto lines = g->all("line", "tick");
    auto labels = g->all("text", "tick-label");
    auto names = g->all("text", "axis-label");
    // Line i and label i belong together only when both lists have the same length, and the power
    // of ten is known only with exactly one axis label. Anything else throws before wrong pairs
    // are made.
    if (lines.size() != labels.size() || names.size() != 1) throw std::runtime_error("ticks without labels");
    double power = label_power(names[0]->text);
    bool horizontal = std::string(axis) == "axis-x";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Ticks of the horizontal axis differ in x and those of the vertical one in y, so one
      // coordinate of the tick line is enough. A label "2" under "×10³" is stored as 2000.
      out.emplace_back(std::stod(labels[i]->text) * power, num(*lines[i], horizontal ? "x1" : "y1"));
    }
  }
  return out;
}

// Where the ticks put value v.
double tick_position(const std::vector<std::pair<double, double>>& ticks, double v) {
  // Interpolates linearly between the first and the last tick, which gives the least rounding
  // error. With 0 at x 50 and 360 at x 410, the value 90 lands at 50 + 0.25 * 360 = 140. It needs
  // two ticks of different value, which the caller asserts first. A vertical axis works too, its
  // coordinates merely falling as values rise.
  const auto& a = ticks.front();
  const auto& b = ticks.back();
  return a.second + (v - a.first) / (b.first - a.first) * (b.second - a.second);
}

// Self-contained: nothing that runs or loads from elsewhere.
void expect_self_contained(const XmlNode& root) {
  std::vector<const XmlNode*> nodes;
  root.collect([](const XmlNode&) { return true; }, nodes);
  for (const XmlNode* n : nodes) {
    // Elements that run code, embed other content or link elsewhere. A picture opened directly in
    // a browser should need nothing beyond itself.
    for (const char* banned : {"script", "image", "foreignObject", "use", "style", "a", "iframe"}) {
      EXPECT_NE(n->name, banned) << "element <" << banned << ">";
    }
    for (const auto& [k, v] : n->attrs) {
      // A substring test, so a prefixed name such as xlink:href is covered too. The next check
      // turns down event handlers, whose names begin with "on".
      EXPECT_EQ(k.find("href"), std::string::npos) << k;
      EXPECT_NE(k.substr(0, 2), "on") << k;
      // The namespace declaration holds a URI that is an identifier and is not loaded, so it is
      // exempt from the tests for addresses.
      if (k != "xmlns") {
        EXPECT_EQ(v.find("url("), std::string::npos) << k << "=" << v;
        EXPECT_EQ(v.find("://"), std::string::npos) << k << "=" << v;
      }
    }
  }
}

// One full turn whose values at 0 and 360 agree. The largest value is 0.512 and the smallest
// -0.41, at 180, so the axis has to span both signs.
const std::vector<std::pair<double, double>> kCompass = {
    {0, 0.512}, {90, -0.3}, {180, -0.41}, {270, -0.25}, {360, 0.512}};

// ---------------------------------------------------------------------------
// Every layout the writers produce: read, key kind, drawing.

struct LayoutCase {
  const char* label;
  LibLayout layout;
  std::vector<PathData> paths;
  profiles::KeyKind keys;
};

// Without this, googletest would describe a parameter by its raw bytes in failure messages.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class PlotLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(PlotLayoutTest, ReadsAndDrawsOnePanelPerPathAndOnePointPerEntry) {
  const LayoutCase& c = GetParam();
  const std::string text = library_text(c.layout, c.paths, 0.0, 360.0);
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_TRUE(read_text(text, lib, err)) << err.line << ": " << err.message;
  EXPECT_EQ(lib.keys, c.keys);
  EXPECT_EQ(lib.pyx, c.layout.pyx);
  EXPECT_EQ(lib.has_position, c.layout.position);
  ASSERT_EQ(lib.npaths, static_cast<long>(c.paths.size()));
  ASSERT_EQ(lib.paths.size(), c.paths.size());
  for (std::size_t m = 0; m < c.paths.size(); ++m) {
    const profiles::PathProfile& p = lib.paths[m];
    EXPECT_EQ(p.number, static_cast<long>(m + 1));
    EXPECT_EQ(p.id, c.paths[m].id);
    ASSERT_EQ(p.entries.size(), c.paths[m].entries.size());
    if (c.layout.position) {
      EXPECT_DOUBLE_EQ(p.position[1], c.paths[m].pos[1]);
    }
    for (std::size_t k = 0; k < p.entries.size(); ++k) {
      double key = c.paths[m].entries[k].first;
      bool integer_keys = c.layout.entry == EntryFormat::IntFixed || c.layout.entry == EntryFormat::IntExp;
      EXPECT_DOUBLE_EQ(p.entries[k].key, integer_keys ? std::trunc(key) : key);
      EXPECT_NEAR(p.entries[k].value, c.paths[m].entries[k].second, 5e-4);
    }
  }

  plot::PlotOptions opt;
  opt.caption = "lib.lb2";
  auto root = parse_xml(plot::render_svg(lib, opt));
  ASSERT_EQ(root->name, "svg");
  EXPECT_NE(root->attr("xmlns"), nullptr);
  expect_self_contained(*root);
  auto panels = root->all("g", "panel");
  ASSERT_EQ(panels.size(), c.paths.size());
  for (std::size_t m = 0; m < panels.size(); ++m) {
    SCOPED_TRACE("panel " + std::to_string(m + 1));
    const XmlNode& panel = *panels[m];
    const PathData& want = c.paths[m];
    auto titles = panel.all("text", "panel-title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0]->text, "Path " + std::to_string(m + 1) + " (id " + std::to_string(want.id) + ")");
    // A PYX path closes with its window average: a mark of its own, no sample.
    const std::size_t samples = want.entries.size() - (c.layout.pyx ? 1 : 0);
    auto pts = vertices(panel);
    ASSERT_EQ(pts.size(), samples);
    ASSERT_EQ(panel.all("circle").size(), samples);
    auto averages = panel.all("g", "closing-average");
    ASSERT_EQ(averages.size(), c.layout.pyx ? 1u : 0u);
    auto names = panel.all("text", "axis-label");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0]->text,
              c.keys == profiles::KeyKind::WindAngle ? "wind angle relative to the face (\u00B0)" : "time (s)");

    // Every point stands where the axes' labelled ticks put its key and value.
    auto kt = axis_ticks(panel, "axis-x");
    auto vt = axis_ticks(panel, "axis-y");
    ASSERT_GE(kt.size(), 2u);
    ASSERT_GE(vt.size(), 2u);
    auto areas = panel.all("rect", "plot-area");
    ASSERT_EQ(areas.size(), 1u);
    const double ax0 = num(*areas[0], "x"), ay0 = num(*areas[0], "y");
    const double ax1 = ax0 + num(*areas[0], "width"), ay1 = ay0 + num(*areas[0], "height");
    for (std::size_t k = 0; k < pts.size(); ++k) {
      EXPECT_TRUE(pts[k].first >= ax0 && pts[k].first <= ax1 && pts[k].second >= ay0 && pts[k].second <= ay1)
          << "entry " << k + 1 << " drawn outside the plot area";
      const profiles::Entry& e = lib.paths[m].entries[k];
      EXPECT_NEAR(pts[k].first, tick_position(kt, e.key), 0.02) << "entry " << k + 1;
      EXPECT_NEAR(pts[k].second, tick_position(vt, e.value), 0.02) << "entry " << k + 1;
    }
    if (!averages.empty()) {
      // "Mx,y-5 ...": the diamond's top corner above the last entry.
      auto marks = averages[0]->all("path");
      ASSERT_EQ(marks.size(), 1u);
      double mx = 0, my = 0;
      ASSERT_EQ(std::sscanf(marks[0]->attr("d")->c_str(), "M%lf,%lf", &mx, &my), 2);
      const profiles::Entry& e = lib.paths[m].entries.back();
      EXPECT_NEAR(mx, tick_position(kt, e.key), 0.02);
      EXPECT_NEAR(my + 5, tick_position(vt, e.value), 0.02);
      auto legend = panel.all("text", "closing-average-label");
      ASSERT_EQ(legend.size(), 1u);
      EXPECT_EQ(legend[0]->text, "\u25C7 window average");
    }

    // The largest value is drawn highest, the smallest lowest.
    std::size_t hi = 0, lo = 0;
    for (std::size_t k = 1; k < samples; ++k) {
      if (want.entries[k].second > want.entries[hi].second) hi = k;
      if (want.entries[k].second < want.entries[lo].second) lo = k;
    }
    for (const auto& pt : pts) {
      EXPECT_GE(pt.second, pts[hi].second - 1e-9);
      EXPECT_LE(pt.second, pts[lo].second + 1e-9);
    }

    auto xticks = tick_labels(panel, "axis-x");
    if (c.keys == profiles::KeyKind::WindAngle) {
      EXPECT_EQ(xticks, (std::vector<std::string>{"0", "90", "180", "270", "360"}));
      // A vertex whose key is a tick stands right above that tick.
      std::map<std::string, double> tick_x;
      for (const XmlNode* g : panel.all("g", "axis-x")) {
        for (const XmlNode* t : g->all("text", "tick-label")) tick_x[t->text] = num(*t, "x");
      }
      for (std::size_t k = 0; k < samples; ++k) {
        std::string key = std::to_string(static_cast<int>(want.entries[k].first));
        if (tick_x.count(key)) {
          EXPECT_NEAR(pts[k].first, tick_x[key], 0.01) << "key " << key;
        }
      }
    } else {
      ASSERT_GE(xticks.size(), 2u);
      double first = std::stod(xticks.front()), last = std::stod(xticks.back());
      for (std::size_t t = 1; t < xticks.size(); ++t) EXPECT_LT(std::stod(xticks[t - 1]), std::stod(xticks[t]));
      for (const auto& e : want.entries) {
        EXPECT_LE(first, e.first);
        EXPECT_GE(last, e.first);
      }
      // Later times lie further right.
      for (std::size_t k = 1; k < pts.size(); ++k) EXPECT_GT(pts[k].first, pts[k - 1].first);
    }
  }

  if (c.keys == profiles::KeyKind::WindAngle) {
    opt.polar = true;
    auto polar = parse_xml(plot::render_svg(lib, opt));
    expect_self_contained(*polar);
    auto ppanels = polar->all("g", "panel");
    ASSERT_EQ(ppanels.size(), c.paths.size());
    for (std::size_t m = 0; m < ppanels.size(); ++m) {
      const XmlNode& panel = *ppanels[m];
      auto pts = vertices(panel);
      ASSERT_EQ(pts.size(), c.paths[m].entries.size());
      EXPECT_EQ(tick_labels(panel, "axis-angle"), (std::vector<std::string>{"0", "90", "180", "270"}));
      // 0 at the top, clockwise: 90 to the right of the centre, 270 to the left.
      double centre_x = 0.0;
      for (const XmlNode* t : panel.all("text", "tick-label")) {
        if (t->text == "0") centre_x = num(*t, "x");
      }
      for (std::size_t k = 0; k < pts.size(); ++k) {
        int key = static_cast<int>(c.paths[m].entries[k].first);
        if (key == 0 || key == 180 || key == 360) {
          EXPECT_NEAR(pts[k].first, centre_x, 0.01);
        }
        if (key == 90) {
          EXPECT_GT(pts[k].first, centre_x);
        }
        if (key == 270) {
          EXPECT_LT(pts[k].first, centre_x);
        }
      }
    }
  } else {
    opt.polar = true;
    EXPECT_THROW(plot::render_svg(lib, opt), std::invalid_argument);
  }
}

INSTANTIATE_TEST_SUITE_P(Plot, PlotLayoutTest,
                         testing::Values(
                             // A wind database library: labelled "Time(s)" but keyed by wind angle.
                             LayoutCase{"WindDatabase",
                                        {false, false, false, EntryFormat::IntFixed},
                                        {{17, kCompass},
                                         {23, {{0, -0.2}, {90, 0.65}, {180, -0.1}, {270, -0.35}, {360, -0.2}}}},
                                        profiles::KeyKind::WindAngle},
                             // Keys 22.5 and 337.5 are written 22 and 337.
                             LayoutCase{"WindDatabaseHalfDegrees",
                                        {false, false, false, EntryFormat::IntFixed},
                                        {{5, {{0, 0.1}, {22.5, 0.3}, {337.5, 0.2}, {360, 0.1}}}},
                                        profiles::KeyKind::WindAngle},
                             LayoutCase{"SteadyContaminant",
                                        {false, true, true, EntryFormat::IntExp},
                                        {{3, {{0, 1.5e-6}, {90, 2.5e-5}, {180, 4e-6}, {270, 1e-6}, {360, 1.5e-6}}},
                                         {4, {{0, 0.0}, {180, 3e-5}, {360, 0.0}}},
                                         {-8, {{90, 7e-6}}}},
                                        profiles::KeyKind::WindAngle},
                             LayoutCase{"ContaminantKindTwo",
                                        {false, true, true, EntryFormat::IntFixed},
                                        {{1, {{0, 0.25}, {90, 0.5}, {270, 0.125}, {360, 0.25}}}},
                                        profiles::KeyKind::WindAngle},
                             LayoutCase{"TransientContaminant",
                                        {false, true, false, EntryFormat::TimeF},
                                        {{9, {{0, 0.0}, {12.5, 1e-4}, {360, 0.0}, {400, 2e-4}}},
                                         {10, {{0, 1e-5}, {12.5, 3e-5}, {360, 1e-5}, {400, 5e-5}}}},
                                        profiles::KeyKind::Time},
                             LayoutCase{"Pyx",
                                        {true, true, false, EntryFormat::TimeLf},
                                        {{101, {{10, 0.0}, {20, 2e-3}, {30, 1e-3}, {40, 8e-4}}},
                                         {102, {{10, 1e-3}, {20, 0.0}, {30, 5e-4}, {40, 2e-4}}},
                                         {103, {{10, 0.0}, {20, 0.0}, {30, 0.0}, {40, 1e-4}}}},
                                        profiles::KeyKind::Time},
                             // Integer keys beyond 360 under "Time(s)" cannot be wind angles.
                             LayoutCase{"IntegerTimes",
                                        {false, false, false, EntryFormat::IntFixed},
                                        {{2, {{0, 0.1}, {300, 0.2}, {600, 0.3}}}},
                                        profiles::KeyKind::Time}),
                         [](const testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.label); });

// ---------------------------------------------------------------------------
// Damage: the line named and what was expected there.

// Two paths of three entries, with positions:
//  1 title, 2 section, 3 count, 4 head, 5 position, 6 range, 7-9 entries,
//  10 head, 11 position, 12 range, 13-15 entries, 16 end mark.
std::vector<std::string> base_lines() {
  // The damage cases address lines by number, so this text has to keep its 16 lines. Changing the
  // layout or the number of entries moves the expected line numbers in the cases.
  std::string t = library_text({false, true, true, EntryFormat::IntExp},
                               {{17, {{0, 1e-3}, {90, 2e-3}, {180, 3e-3}}}, {23, {{0, 4e-3}, {90, 5e-3}, {180, 6e-3}}}},
                               0.0, 180.0);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each turn cuts the text before one line break, and the step moves start behind it. What
  // follows the last break is added after the loop.
  for (std::size_t nl; (nl = t.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(t.substr(start, nl - start));
  }
  lines.push_back(t.substr(start));
  return lines;
}

// Puts a break between lines and none after the last, so joining unchanged base_lines() gives the
// library text back exactly.
std::string join(const std::vector<std::string>& lines) {
  std::string t;
  for (std::size_t i = 0; i < lines.size(); ++i) t += (i ? "\n" : "") + lines[i];
  return t;
}

using Mutation = std::function<void(std::vector<std::string>&)>;

Mutation replace(int line, std::string text) {
  return [=](std::vector<std::string>& l) { l[static_cast<std::size_t>(line - 1)] = text; };
}
Mutation erase(int line) {
  return [=](std::vector<std::string>& l) { l.erase(l.begin() + (line - 1)); };
}

// Pairs one change to the base library with the position and text it must produce. The message is
// compared as a whole, so rewording the reader means updating these cases.
struct DamageCase {
  const char* label;
  Mutation mutate;
  long line;
  std::string message;  // exact
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class PlotDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(PlotDamageTest, NamesTheLineAndWhatWasExpected) {
  const DamageCase& c = GetParam();
  auto lines = base_lines();
  ASSERT_EQ(lines.size(), 16u);
  c.mutate(lines);
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_FALSE(read_text(join(lines), lib, err));
  EXPECT_EQ(err.line, c.line);
  EXPECT_EQ(err.message, c.message);
}

const std::string kEntry2 = "expected entry 2 of 3 of path 1 (\" KEY VALUE\")";
const std::string kHead2 = "expected the head of path 2 (\"2 ENTRIES 2 Path_ID\")";
const std::string kRange2 = "expected the key range line (\"Wind angle A-B\" or \"Time(s) A-B\") of path 2";

INSTANTIATE_TEST_SUITE_P(
    Plot, PlotDamageTest,
    testing::Values(
        DamageCase{"MissingEntryLine", erase(8), 9,
                   "expected entry 3 of 3 of path 1 (\" KEY VALUE\"), found \"2 3 2 Path_23\""},
        DamageCase{"BadValue", replace(8, " 90 2.0x-03"), 8, kEntry2 + ": the value \"2.0x-03\" is not a number"},
        DamageCase{"BadKey", replace(8, " ninety 2.0e-03"), 8, kEntry2 + ": the key \"ninety\" is not a number"},
        DamageCase{"EntryWithThreeFields", replace(8, " 90 2.0e-03 7"), 8, kEntry2 + ", found \" 90 2.0e-03 7\""},
        DamageCase{"EntriesEndEarly", [](auto& l) { l.erase(l.begin() + 13, l.end()); }, 14,
                   "expected entry 2 of 3 of path 2 (\" KEY VALUE\"), found the end of the file"},
        DamageCase{"EndMarkInsteadOfEntry", [](auto& l) { l.erase(l.begin() + 13, l.begin() + 15); }, 14,
                   "expected entry 2 of 3 of path 2 (\" KEY VALUE\"), found \"-999 end library\""},
        DamageCase{"MissingEndMark", erase(16), 16,
                   "expected the end mark \"-999 end library\" after path 2, found the end of the file"},
        DamageCase{"DamagedEndMark", replace(16, "-999 end librar"), 16,
                   "expected the end mark \"-999 end library\" after path 2, found \"-999 end librar\""},
        DamageCase{"TextAfterEndMark", [](auto& l) { l.push_back("1 2 3"); }, 17,
                   "expected nothing after the end mark, found \"1 2 3\""},
        DamageCase{"WrongTitle", replace(1, "Wind profiles created by hand"), 1,
                   "expected the title \"Wind profiles created from TALVORN\" or \"Wind and Species profiles "
                   "created from PYX TALVORN\", found \"Wind profiles created by hand\""},
        DamageCase{"SectionOfTheOtherLayout", replace(2, "wind and species profiles:"), 2,
                   "expected the section line \"wind profiles:\", found \"wind and species profiles:\""},
        DamageCase{"CountNotANumber", replace(3, "two"), 3, "expected the number of paths, found \"two\""},
        DamageCase{"CountNegative", replace(3, "-2"), 3, "expected the number of paths: -2 is not a count of paths"},
        DamageCase{"MorePathsAnnounced", replace(3, "3"), 16,
                   "expected the head of path 3 (\"3 ENTRIES 2 Path_ID\"), found \"-999 end library\""},
        DamageCase{"HeadNumberedWrong", replace(10, "3 3 2 Path_23"), 10, kHead2 + ": it is numbered 3 instead of 2"},
        DamageCase{"HeadCountNotANumber", replace(10, "2 three 2 Path_23"), 10,
                   kHead2 + ": \"three\" is not a number of entries"},
        DamageCase{"HeadConstant", replace(10, "2 3 5 Path_23"), 10,
                   kHead2 + ": the third field is \"5\" instead of 2"},
        DamageCase{"HeadId", replace(10, "2 3 2 Pth_23"), 10,
                   kHead2 + ": \"Pth_23\" is not \"Path_\" followed by the path's id"},
        DamageCase{"MissingPositionLine", erase(11), 11,
                   "expected the position line \"X Y Z\" of path 2 (path 1 has one), found \"Wind angle "
                   "0.000000-180.000000\""},
        DamageCase{"PositionNotANumber", replace(11, "1.5 y 3.0"), 11,
                   "expected the position line \"X Y Z\" of path 2: \"y\" is not a number"},
        DamageCase{"RangeWithoutSecondNumber", replace(12, "Wind angle 0.000000"), 12,
                   kRange2 + ": \"0.000000\" is not a range \"A-B\""},
        DamageCase{"LabelsDiffer", replace(12, "Time(s) 0.000000-180.000000"), 12,
                   kRange2 + ": path 1 is labelled \"Wind angle\", this path \"Time(s)\""},
        DamageCase{"BinaryJunk",
                   replace(1, std::string("\x7f"
                                          "ELF\x02\x01",
                                          6) +
                                  std::string(1, '\0') + "x"),
                   1,
                   "expected the title \"Wind profiles created from TALVORN\" or \"Wind and Species profiles "
                   "created from PYX TALVORN\": found a NUL byte; this is not a profile library"},
        DamageCase{"OverlongLine", replace(7, " 0 " + std::string(9000, '1')), 7,
                   "the line is longer than 8192 characters; this is not a profile library"},
        DamageCase{"Empty",
                   [](auto& l) {
                     l.clear();
                     l.push_back("");
                   },
                   1,
                   "expected the title \"Wind profiles created from TALVORN\" or \"Wind and Species profiles "
                   "created from PYX TALVORN\", found the end of the file"}),
    [](const testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.label); });

// A PYX library has a position line in every path, the first one included.
TEST(PlotDamage, PyxPathWithoutPosition) {
  std::string text = library_text({true, false, false, EntryFormat::TimeLf}, {{7, {{10, 1e-3}}}}, 10.0, 10.0);
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_FALSE(read_text(text, lib, err));
  EXPECT_EQ(err.line, 5);
  EXPECT_EQ(err.message,
            "expected the position line \"X Y Z\" of path 1 (every path of a PYX library has one), found \"Time(s) "
            "10.000000-10.000000\"");
}

// What an editor or a Windows text stream makes of a library is still read alike.
TEST(PlotRead, ToleratesLineEndsMarksAndTrailingBlankLines) {
  const std::string clean = join(base_lines());
  std::string crlf;
  for (char ch : clean) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  profiles::Library want, got;
  profiles::LibraryError err;
  ASSERT_TRUE(read_text(clean, want, err));
  for (const std::string& variant : {crlf, crlf + "\r\n", clean + "\n\n  \n", "\xEF\xBB\xBF" + clean}) {
    ASSERT_TRUE(read_text(variant, got, err)) << err.line << ": " << err.message;
    ASSERT_EQ(got.paths.size(), want.paths.size());
    for (std::size_t m = 0; m < got.paths.size(); ++m) {
      ASSERT_EQ(got.paths[m].entries.size(), want.paths[m].entries.size());
      for (std::size_t k = 0; k < got.paths[m].entries.size(); ++k) {
        EXPECT_EQ(got.paths[m].entries[k].key, want.paths[m].entries[k].key);
        EXPECT_EQ(got.paths[m].entries[k].value, want.paths[m].entries[k].value);
      }
    }
  }
}

// A library of zero records (heads announcing no entries) and one of no paths
// are whole libraries; their pictures say there is nothing to draw.
TEST(PlotRead, EmptyProfilesAndEmptyLibrary) {
  for (std::size_t n : {0u, 2u}) {
    std::vector<PathData> paths(n, PathData{4, {}});
    profiles::Library lib;
    profiles::LibraryError err;
    ASSERT_TRUE(read_text(library_text({false, false, false, EntryFormat::IntFixed}, paths, 0, 0), lib, err))
        << err.message;
    EXPECT_EQ(lib.keys, profiles::KeyKind::Time);  // no entry to show wind angles: the label decides
    auto root = parse_xml(plot::render_svg(lib, {}));
    EXPECT_EQ(root->all("g", "panel").size(), n);
    EXPECT_EQ(root->all("polyline").size(), 0u);
    EXPECT_EQ(root->all("text", "empty").size(), n == 0 ? 1u : n);
  }
}

// ---------------------------------------------------------------------------
// Large libraries.

// Beyond the panel limit the rest is still read and checked, but not kept.
TEST(PlotLarge, CapsPanelsButChecksTheWholeFile) {
  std::vector<PathData> paths;
  for (long i = 1; i <= 30; ++i) paths.push_back({i, kCompass});
  const LibLayout wind{false, false, false, EntryFormat::IntFixed};
  profiles::ReadOptions opt;
  opt.keep_paths = 10;
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_TRUE(read_text(library_text(wind, paths, 0, 360), lib, err, opt));
  EXPECT_EQ(lib.npaths, 30);
  EXPECT_EQ(lib.nentries, 150);
  ASSERT_EQ(lib.paths.size(), 10u);
  auto root = parse_xml(plot::render_svg(lib, {}));
  EXPECT_EQ(root->all("g", "panel").size(), 10u);
  auto notes = root->all("text", "note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->text, "showing the first 10 of 30 paths");

  paths[19].entries[2].second = NAN;  // still a number to the reader, in a path not kept
  std::string text = library_text(wind, paths, 0, 360);
  std::size_t at = text.find("25 5 2 Path_25");
  ASSERT_NE(at, std::string::npos);
  text.insert(text.find('\n', text.find('\n', at) + 1) + 1, "junk\n");
  ASSERT_FALSE(read_text(text, lib, err, opt));
  EXPECT_EQ(err.line, 3 + 24 * 7 + 3);
  EXPECT_EQ(err.message, "expected entry 1 of 5 of path 25 (\" KEY VALUE\"), found \"junk\"");
}

// Long profiles are thinned per key interval; the extremes stay.
TEST(PlotLarge, ThinsLongProfilesKeepingPeaks) {
  PathData p{1, {}};
  for (int k = 0; k < 5000; ++k) p.entries.emplace_back(k * 2.0, std::sin(k * 0.01) + (k == 3333 ? 5.0 : 0.0));
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_TRUE(read_text(library_text({true, true, false, EntryFormat::TimeLf}, {p}, 0, 9998), lib, err));
  plot::PlotOptions opt;
  opt.max_vertices = 400;
  auto root = parse_xml(plot::render_svg(lib, opt));
  auto panels = root->all("g", "panel");
  ASSERT_EQ(panels.size(), 1u);
  auto pts = vertices(*panels[0]);
  EXPECT_LE(pts.size(), opt.max_vertices);
  EXPECT_GE(pts.size(), opt.max_vertices / 4);
  EXPECT_TRUE(panels[0]->all("circle").empty());
  // The spike at entry 3333 is the highest vertex, at its own key.
  auto top = std::min_element(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  auto first = pts.front(), last = pts.back();
  // The curve ends at entry 4998: the last one, the window average, is drawn apart.
  double expected_x = first.first + (last.first - first.first) * 3333.0 / 4998.0;
  EXPECT_NEAR(top->first, expected_x, 0.02);
  auto notes = panels[0]->all("text", "panel-note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0]->text.find(std::to_string(pts.size()) + " drawn (thinned)"), std::string::npos);
}

// Entries that are not finite break the line instead of bending the axes.
TEST(PlotDraw, NonFiniteEntriesSplitTheProfile) {
  std::string text = library_text({false, false, false, EntryFormat::IntFixed}, {{1, kCompass}}, 0, 360);
  std::size_t at = text.find(" 180 -0.410");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 11, " 180 -nan");
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_TRUE(read_text(text, lib, err)) << err.message;
  auto root = parse_xml(plot::render_svg(lib, {}));
  auto lines = root->all("polyline", "profile");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(points_of(*lines[0]).size(), 2u);
  EXPECT_EQ(points_of(*lines[1]).size(), 2u);
  auto notes = root->all("text", "panel-note");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->text, "5 entries; 1 not finite");
}

// ---------------------------------------------------------------------------
// Text in the picture.

TEST(PlotDraw, CaptionIsEscaped) {
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_TRUE(read_text(library_text({false, false, false, EntryFormat::IntFixed}, {{1, kCompass}}, 0, 360), lib, err));
  plot::PlotOptions opt;
  opt.caption = "a<b>&\"c'\x01\xff]]>\xC2\xB0.lb2";
  auto root = parse_xml(plot::render_svg(lib, opt));
  auto captions = root->all("text", "caption");
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0]->text, "a<b>&\"c'??]]>\xC2\xB0.lb2");
}

TEST(PlotDraw, EscapeKeepsOnlyWellFormedXmlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain 1.5", "plain 1.5"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      {"tab\tline\nend\r", "tab line end "},
      {"\x01\x1f\x7f", "???"},
      {"\xC2\xB0 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC2\xB0 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC0\xAF", "??"},            // overlong
      {"\xED\xA0\x80", "???"},       // surrogate
      {"\xEF\xBF\xBF", "???"},       // U+FFFF
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
      {"ab\xE2\x82", "ab??"},        // cut short
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(tooltext::xml_escape(in), want);
    EXPECT_NO_THROW(parse_xml("<t a=\"" + tooltext::xml_escape(in) + "\">" + tooltext::xml_escape(in) + "</t>"));
  }
}

// The checker refuses what a broken renderer could produce.
TEST(PlotXmlChecker, RefusesMalformedDocuments) {
  // Each document breaks one rule: nesting, references, attributes, encoding, a single root,
  // closing, the document type or character data. The other tests trust parse_xml, so this one
  // shows that it does refuse.
  for (const char* doc : {"<a><b></a></b>", "<a>&</a>", "<a>&nbsp;</a>", "<a x=\"1\" x=\"2\"/>", "<a x=1/>",
                          "<a x=\"<\"/>", "<a>\xff</a>", "<a/><b/>", "<a>", "<!DOCTYPE a><a/>", "<a>\x01</a>",
                          "<a>&#0;</a>", "<a b=\"1\"c=\"2\"/>", "<a>]]></a>"}) {
    EXPECT_THROW(parse_xml(doc), std::runtime_error) << doc;
  }
  // The counterpart: a document using the accepted forms together must pass. Otherwise a checker
  // that refuses everything would satisfy the loop above.
  EXPECT_NO_THROW(parse_xml("<?xml version=\"1.0\"?>\n<a x='1'><!-- c --><b/>t&amp;&#x41;</a>\n"));
}

TEST(PlotDraw, NiceTicksEncloseTheRange) {
  struct Case {
    double lo, hi;
    std::vector<double> want;  // empty: only enclosure and step checked
  };
  // The cases without expected ticks are the awkward ranges: zero width, very small, and one whose
  // width of 2e308 overflows a double to infinity.
  const Case cases[] = {
      {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {-0.41, 0.65, {-0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6, 0.8}},
      {0, 360, {0, 100, 200, 300, 400}},
      {5, 5, {}},
      {0, 0, {}},
      {1e-7, 3e-7, {}},
      {-1e308, 1e308, {}},
  };
  for (const auto& c : cases) {
    // The 5 is a wish, not a count: the first range gets six ticks, the second eight and the third
    // five, so that steps stay round and the ends enclose the range.
    auto t = plot::nice_ticks(c.lo, c.hi, 5);
    ASSERT_GE(t.size(), 2u) << c.lo << ".." << c.hi;
    EXPECT_LE(t.front(), c.lo);
    EXPECT_GE(t.back(), c.hi);
    EXPECT_LT(t.front(), t.back());
    for (double v : t) EXPECT_TRUE(std::isfinite(v));
    if (!c.want.empty()) {
      ASSERT_EQ(t.size(), c.want.size()) << c.lo << ".." << c.hi;
      for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.want[i], 1e-12);
    }
  }
}

// ---------------------------------------------------------------------------
// The program, end to end.

TEST(PlotCli, DefaultOutputName) {
  const std::pair<const char*, const char*> cases[] = {
      {"box.lb2", "box.svg"},       {"dir/box.cfdlb2", "dir/box.svg"},
      {"a.b/lib", "a.b/lib.svg"},   {".hidden", ".hidden.svg"},
      {"x.tar.lb2", "x.tar.svg"},   {"dir\\f.lb2", "dir\\f.svg"},
      {"d.x\\lib", "d.x\\lib.svg"}, {"lib.", "lib.svg"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(plot::default_output(in), want) << in;
}

struct CliCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  std::string out;      // exact; "*" for the SVG itself, "Usage:" for a prefix
  std::string err;      // exact
  const char* creates;  // file that must exist afterwards, or null
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.label; }

class PlotCliTest : public testing::TestWithParam<CliCase> {
 protected:
  // Runs for each case with a fresh fixture object, so a file made by one case is not there for
  // the next. The files are a wind library, a time library, a damaged one and a file whose default
  // picture name is its own.
  void SetUp() override {
    write_file(dir_.file("wind.lb2"),
               library_text({false, false, false, EntryFormat::IntFixed}, {{17, kCompass}, {23, kCompass}}, 0, 360));
    write_file(dir_.file("times.cfdlb2"),
               library_text({true, true, false, EntryFormat::TimeLf}, {{5, {{10, 1e-3}, {20, 2e-3}}}}, 10, 20));
    auto lines = base_lines();
    lines[7] = " 90 2.0x-03";
    write_file(dir_.file("bad.cfdlb2"), join(lines));
    write_file(dir_.file("pic.svg"), "not a library");
    // Serves two cases: as the place for a named output and as a library argument that turns out
    // to be a directory.
    std::filesystem::create_directory(dir_.file("out"));
  }
  TempDir dir_;
};

// A failed ASSERT leaves this function only; the test goes on with its second run.
void check_cli(const CliCase& c, const RunResult& r, const TempDir& dir) {
  EXPECT_EQ(r.status, c.status);
  if (c.out == "*") {
    ASSERT_NO_THROW(parse_xml(r.out));
    EXPECT_EQ(parse_xml(r.out)->all("g", "panel").size(), 2u);
  } else if (c.out == "Usage:") {
    // rfind with position 0 tests for a prefix without searching the rest of the text. A result of
    // 0 means the help begins with this line.
    EXPECT_EQ(r.out.rfind("Usage: cfdlink-plot LIBRARY", 0), 0u) << r.out;
  } else {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(r.err, c.err);
  if (c.creates != nullptr) {
    ASSERT_TRUE(file_exists(dir.file(c.creates)));
    EXPECT_NO_THROW(parse_xml(read_file(dir.file(c.creates))));
  }
}

// Runs the program twice, with and without a line waiting on its input, and expects the same
// result. A program that asks a question or waits for a key would differ.
TEST_P(PlotCliTest, ExitStatusAndMessages) {
  const CliCase& c = GetParam();
  {
    SCOPED_TRACE("with a line of input");
    std::string input = "\n";
    check_cli(c, run_program(CFDLINK_PLOT_BINARY, dir_.path(), c.args, &input), dir_);
  }
  // Takes away the first run's picture, so that the existence check after the second run cannot be
  // satisfied by an old file.
  if (c.creates != nullptr) std::filesystem::remove(dir_.file(c.creates));
  {
    SCOPED_TRACE("with empty input");
    check_cli(c, run_program(CFDLINK_PLOT_BINARY, dir_.path(), c.args, nullptr), dir_);
  }
}

// Ends the messages about a command line that is wrong in itself. An option that merely does not
// suit the given library is reported without it.
const char kTry[] = "Try 'cfdlink-plot --help'.\n";

INSTANTIATE_TEST_SUITE_P(
    Plot, PlotCliTest,
    testing::Values(
        CliCase{"DefaultOutput", {"wind.lb2"}, 0, "wind.svg: 2 profile panels\n", "", "wind.svg"},
        CliCase{"NamedOutput", {"-o", "out/w.svg", "wind.lb2"}, 0, "out/w.svg: 2 profile panels\n", "", "out/w.svg"},
        CliCase{"Polar", {"wind.lb2", "--polar"}, 0, "wind.svg: 2 polar panels\n", "", "wind.svg"},
        CliCase{"StandardOutput", {"wind.lb2", "-o", "-"}, 0, "*", "", nullptr},
        CliCase{"Capped",
                {"wind.lb2", "--max-panels", "1"},
                0,
                "wind.svg: 1 profile panel\n",
                "cfdlink-plot: drew the first 1 of 2 paths; --max-panels 2 (or 0) draws more\n",
                "wind.svg"},
        CliCase{"TimeLibrary", {"times.cfdlb2"}, 0, "times.svg: 1 profile panel\n", "", "times.svg"},
        CliCase{"PolarOnTimes",
                {"times.cfdlb2", "--polar"},
                2,
                "",
                "cfdlink-plot: --polar needs a wind-angle library; times.cfdlb2 is keyed by time\n",
                nullptr},
        CliCase{"Damaged",
                {"bad.cfdlb2"},
                1,
                "",
                "cfdlink-plot: bad.cfdlb2:8: expected entry 2 of 3 of path 1 (\" KEY VALUE\"): the value "
                "\"2.0x-03\" is not a number\n",
                nullptr},
        CliCase{"Missing",
                {"none.lb2"},
                1,
                "",
                "cfdlink-plot: none.lb2 cannot be opened: No such file or directory\n",
                nullptr},
        CliCase{"Directory", {"out"}, 1, "", "cfdlink-plot: out is a directory, not a profile library\n", nullptr},
        CliCase{"UnwritableOutput",
                {"wind.lb2", "-o", "nowhere/w.svg"},
                1,
                "",
                "cfdlink-plot: nowhere/w.svg cannot be written: No such file or directory\n",
                nullptr},
        CliCase{
            "WouldReplaceLibrary",
            {"pic.svg"},
            2,
            "",
            std::string("cfdlink-plot: the picture 'pic.svg' would replace the library; name another with -o\n") + kTry,
            nullptr},
        CliCase{"NoLibrary", {}, 2, "", std::string("cfdlink-plot: no LIBRARY given\n") + kTry, nullptr},
        CliCase{"TwoLibraries",
                {"wind.lb2", "times.cfdlb2"},
                2,
                "",
                std::string("cfdlink-plot: only one LIBRARY can be drawn at a time\n") + kTry,
                nullptr},
        CliCase{"UnknownOption",
                {"wind.lb2", "-x"},
                2,
                "",
                std::string("cfdlink-plot: unknown option '-x'\n") + kTry,
                nullptr},
        CliCase{"OutputWithoutName",
                {"wind.lb2", "-o"},
                2,
                "",
                std::string("cfdlink-plot: -o needs a file name\n") + kTry,
                nullptr},
        CliCase{"BadPanelCount",
                {"wind.lb2", "--max-panels", "-1"},
                2,
                "",
                std::string("cfdlink-plot: --max-panels needs a whole number of 0 or more, not '-1'\n") + kTry,
                nullptr},
        CliCase{"Help", {"--help"}, 0, "Usage:", "", nullptr},
        CliCase{"HelpAmongOthers", {"wind.lb2", "--help"}, 0, "Usage:", "", nullptr},
        CliCase{"Version", {"--version"}, 0, std::string("cfdlink-plot ") + CFDLINK_VERSION + "\n", "", nullptr}),
    [](const testing::TestParamInfo<CliCase>& p) { return std::string(p.param.label); });

// ---------------------------------------------------------------------------
// Choosing paths, marking the ones a run located nowhere, closing polar
// curves, ring labels clear of the curves.

TEST(PlotSelect, PathLists) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::pair<long, long>> ranges;
  };
  const Case cases[] = {
      {"1,5,7-9", true, {{1, 1}, {5, 5}, {7, 9}}},
      {"3", true, {{3, 3}}},
      {"2-2,10-12", true, {{2, 2}, {10, 12}}},
      {"", false, {}},
      {"0", false, {}},
      {"3-1", false, {}},
      {"1,,2", false, {}},
      {"1,", false, {}},
      {"a", false, {}},
      {"1-", false, {}},
      {"-3", false, {}},
      {"1 2", false, {}},
      {"+1", false, {}},
      {"1-2-3", false, {}},
      {"99999999999", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<plot::PathRange> got;
    EXPECT_EQ(plot::parse_path_list(c.text, got), c.ok) << "'" << c.text << "'";
    if (!c.ok) continue;
    std::vector<std::pair<long, long>> pairs;
    for (const auto& r : got) pairs.emplace_back(r.first, r.last);
    EXPECT_EQ(pairs, c.ranges) << c.text;
  }
}

// A wind library of n paths; path k's values lie near k / 100, path `odd`
// (when not 0) holds the zeros of an opening located nowhere, far off scale.
std::string numbered_library(int n, int odd = 0) {
  std::vector<PathData> paths;
  for (int k = 1; k <= n; ++k) {
    std::vector<std::pair<double, double>> e;
    // Five directions from 0 to 360. Path 3 gets 0.03 throughout except at 90, where 0.28 stands.
    // The path given as odd gets 900 everywhere, so it would dominate any axis it took part in.
    for (int a = 0; a <= 360; a += 90) e.emplace_back(a, k == odd ? 900.0 : k / 100.0 + (a == 90 ? 0.25 : 0.0));
    // Ids run from 101, which keeps them apart from the path numbers in titles and messages.
    paths.push_back({100L + k, e});
  }
  return library_text({false, false, false, EntryFormat::IntFixed}, paths, 0, 360);
}

std::vector<std::string> panel_ids(const XmlNode& root) {
  std::vector<std::string> ids;
  for (const XmlNode* p : root.all("g")) {
    const std::string* c = p->attr("class");
    // Tests the beginning of the class, unlike has_class, so both drawn and not located panels are
    // listed, in the order of the picture.
    if (c != nullptr && c->rfind("panel", 0) == 0) ids.push_back(*p->attr("id"));
  }
  return ids;
}

// Gives an empty string when the picture has no note, so a test can compare directly without a
// check of its own.
std::string note_text(const XmlNode& root) {
  auto notes = root.all("text", "note");
  return notes.empty() ? "" : notes.front()->text;
}

TEST(PlotSelect, DrawsTheListedPathsOnly) {
  TempDir dir;
  write_file(dir.file("w.lb2"), numbered_library(12));
  RunResult r = run_program(CFDLINK_PLOT_BINARY, dir.path(), {"w.lb2", "--paths", "1,5,7-9", "-o", "-"}, nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto root = parse_xml(r.out);
  EXPECT_EQ(panel_ids(*root), (std::vector<std::string>{"path-1", "path-5", "path-7", "path-8", "path-9"}));
  EXPECT_EQ(note_text(*root), "showing 5 of 12 paths: 1,5,7-9");
  // Their own entries, not the first paths'.
  auto titles = root->all("text", "panel-title");
  ASSERT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[1]->text, "Path 5 (id 105)");

  RunResult capped =
      run_program(CFDLINK_PLOT_BINARY, dir.path(), {"w.lb2", "--paths=2-4,11", "--max-panels=2"}, nullptr);
  EXPECT_EQ(capped.status, 0);
  EXPECT_EQ(capped.out, "w.svg: 2 profile panels\n");
  EXPECT_EQ(capped.err, "cfdlink-plot: drew the first 2 of 4 paths; --max-panels 4 (or 0) draws more\n");
  EXPECT_EQ(panel_ids(*parse_xml(read_file(dir.file("w.svg")))), (std::vector<std::string>{"path-2", "path-3"}));

  const std::string try_help = "Try 'cfdlink-plot --help'.\n";
  struct Bad {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Bad bad[] = {
      {{"w.lb2", "--paths", "13"}, 2, "cfdlink-plot: --paths names path 13, but w.lb2 has 12 paths\n"},
      {{"w.lb2", "--paths", "10-13"}, 2, "cfdlink-plot: --paths names path 13, but w.lb2 has 12 paths\n"},
      {{"w.lb2", "--paths", "3-1"},
       2,
       "cfdlink-plot: --paths needs path numbers from 1 and ranges such as 1,5,7-9, not '3-1'\n" + try_help},
      {{"w.lb2", "--paths"}, 2, "cfdlink-plot: --paths needs a list such as 1,5,7-9\n" + try_help},
      {{"w.lb2", "--paths", "1", "--paths", "2"}, 2, "cfdlink-plot: --paths is given twice\n" + try_help},
  };
  for (const Bad& b : bad) {
    RunResult e = run_program(CFDLINK_PLOT_BINARY, dir.path(), b.args, nullptr);
    EXPECT_EQ(e.status, b.status) << b.err;
    EXPECT_EQ(e.err, b.err);
    EXPECT_EQ(e.out, "");
  }
}

// A run report as a translation writes one, with members the plot does not read.
std::string report_json(const std::vector<std::pair<long, bool>>& paths) {
  std::string j =
      "{\n  \"schema\": \"cfdlink-run-report\", \"version\": 1,\n  \"project\": {\"file\": \"a \\\"b\\\" "
      "\\u00e9.pld\"},\n"
      "  \"warnings\": [{\"code\": \"no-path-located\", \"paths\": []}],\n  \"paths\": [";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    j += i ? ",\n" : "\n";
    j += "    {\"number\": " + std::to_string(paths[i].first) +
         ", \"id\": 7, \"located\": " + (paths[i].second ? "true" : "false") +
         ", \"face\": null, \"position\": [1.5e0, -2, 3]}";
  }
  return j + "\n  ]\n}\n";
}

TEST(PlotReport, PathsLocatedNowhereAreMarkedNotDrawn) {
  TempDir dir;
  // Path 2 holds 900 throughout. If it were drawn or counted in the scale, the label check at the
  // end would show it.
  write_file(dir.file("w.lb2"), numbered_library(3, 2));
  write_file(dir.file("run.json"), report_json({{1, true}, {2, false}, {3, true}}));
  for (bool polar : {false, true}) {
    SCOPED_TRACE(polar ? "polar" : "linear");
    std::vector<std::string> args{"w.lb2", "--report", "run.json", "-o", "w.svg"};
    if (polar) args.push_back("--polar");
    RunResult r = run_program(CFDLINK_PLOT_BINARY, dir.path(), args, nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("w.svg: 3 ") + (polar ? "polar" : "profile") + " panels (1 not located)\n");
    auto root = parse_xml(read_file(dir.file("w.svg")));
    // Needs the full class value, as has_class compares the whole string. For the same reason, the
    // search for plain "panel" further down returns just the two drawn ones.
    auto grey = root->all("g", "panel not-located");
    ASSERT_EQ(grey.size(), 1u);
    EXPECT_EQ(*grey[0]->attr("id"), "path-2");
    EXPECT_TRUE(grey[0]->all("polyline").empty());
    EXPECT_TRUE(grey[0]->all("circle").empty());
    auto label = grey[0]->all("text", "not-located-label");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]->text, "not located");
    auto drawn = root->all("g", "panel");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(*drawn[0]->attr("id"), "path-1");
    EXPECT_EQ(*drawn[1]->attr("id"), "path-3");
    // Its zeros stand far off scale (900): they take no part in the axes.
    for (const XmlNode* panel : drawn) {
      // Linear panels carry their values on the vertical axis and polar ones on rings. Both are
      // gathered in one list, which must not be empty, or the comparison after it would check
      // nothing.
      std::vector<std::string> labels = polar ? std::vector<std::string>{} : tick_labels(*panel, "axis-y");
      for (const XmlNode* t : panel->all("text", "ring-label")) labels.push_back(t->text);
      ASSERT_FALSE(labels.empty());
      // The drawn values stay below 0.3, so a label of 10 or more could only come from the 900 of
      // path 2.
      for (const std::string& t : labels) EXPECT_LT(std::fabs(std::stod(t)), 10.0) << t;
    }
  }
}

TEST(PlotReport, DamagedOrForeignReports) {
  TempDir dir;
  write_file(dir.file("w.lb2"), numbered_library(3));
  write_file(dir.file("short.json"), report_json({{1, true}, {2, false}}));
  write_file(dir.file("beyond.json"), report_json({{1, true}, {2, true}, {7, false}}));
  write_file(dir.file("odd.json"),
             "{\"paths\": [{\"number\": 1}, {\"number\": \"2\", \"located\": false}, 5, {\"number\": 2.5, "
             "\"located\": false}, {\"number\": 3, \"located\": false}, {\"number\": 1, \"located\": true}, "
             "{\"number\": 2, \"located\": true}]}");
  write_file(dir.file("broken.json"), "{\"paths\": [{\"number\": 1, \"located\": tru}]}");
  write_file(dir.file("list.json"), "[{\"number\": 1, \"located\": false}]");
  write_file(dir.file("nopaths.json"), "{\"path\": []}");
  // A byte-order mark before the JSON is passed over; a NUL byte, even after
  // a whole value, is no JSON; nor is a string that is not UTF-8. (Not
  // "nul.json": Windows opens NUL.anything as its null device.)
  write_file(dir.file("bom.json"), "\xEF\xBB\xBF" + report_json({{1, true}, {2, false}, {3, true}}));
  const char nul_inside[] = "{\"paths\": []}\0{\"paths\": 1}";
  write_file(dir.file("nulbyte.json"), std::string(nul_inside, sizeof nul_inside - 1));
  write_file(dir.file("latin1.json"), "{\"paths\": [{\"number\": 1, \"located\": true, \"face\": \"\xE9\"}]}");
  struct Case {
    const char* report;
    int status;
    std::string err;
    std::vector<std::string> grey;
  };
  const Case cases[] = {
      {"short.json",
       0,
       "cfdlink-plot: the report short.json names 2 paths, w.lb2 holds 3; is it the report of the run that wrote "
       "it?\n",
       {"path-2"}},
      {"beyond.json",
       0,
       "cfdlink-plot: the report beyond.json names 3 paths up to path 7, w.lb2 holds 3; is it the report of the "
       "run that wrote it?\n",
       {}},
      // Objects without a whole number and a boolean are skipped.
      {"odd.json", 0, "", {"path-3"}},
      {"broken.json",
       1,
       "cfdlink-plot: the report broken.json is not a JSON file: an unexpected character at byte 37\n",
       {}},
      {"list.json", 1, "cfdlink-plot: the report list.json is not a run report: it has no \"paths\" list\n", {}},
      {"nopaths.json", 1, "cfdlink-plot: the report nopaths.json is not a run report: it has no \"paths\" list\n", {}},
      {"none.json", 1, "cfdlink-plot: the report none.json cannot be opened: No such file or directory\n", {}},
      {"bom.json", 0, "", {"path-2"}},
      {"nulbyte.json",
       1,
       "cfdlink-plot: the report nulbyte.json is not a JSON file: an unexpected character at byte 14\n",
       {}},
      {"latin1.json",
       1,
       "cfdlink-plot: the report latin1.json is not a JSON file: ill-formed UTF-8 in a string at byte 52\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    RunResult r = run_program(CFDLINK_PLOT_BINARY, dir.path(), {"w.lb2", "--report", c.report, "-o", "-"}, nullptr);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status != 0) continue;
    std::vector<std::string> grey;
    const auto svg = parse_xml(r.out);  // the nodes live as long as the tree
    for (const XmlNode* g : svg->all("g", "panel not-located")) grey.push_back(*g->attr("id"));
    EXPECT_EQ(grey, c.grey);
  }
}

// What is wrong with a report that is no JSON, and the byte where it begins.
TEST(PlotReport, TextThatIsNoJsonIsNamedAtItsFault) {
  TempDir dir;
  write_file(dir.file("w.lb2"), numbered_library(1));
  const std::pair<std::string, std::string> cases[] = {
      {"", "the end of the file where a value was expected at byte 1"},
      {"{\"paths\": [1,", "the end of the file where a value was expected at byte 14"},
      {"{\"paths\": [1", "no ',' or ']' in an array at byte 13"},
      {"{\"paths\": [1 2]}", "no ',' or ']' in an array at byte 14"},
      {"{\"a\":1", "no ',' or '}' in an object at byte 7"},
      {"{\"a\" 1}", "no ':' after a member name at byte 6"},
      {"{1: 2}", "no member name at byte 2"},
      {"{\"paths\": [{\"number\": -}]}", "a malformed number at byte 23"},
      {"{\"paths\": [nul]}", "an unexpected character at byte 12"},
      {"{\"paths\": \"abc", "an unterminated string at byte 15"},
      {"{\"paths\": \"\\q\"}", "an unknown escape in a string at byte 13"},
      {"{\"paths\": []} []", "text after the JSON value at byte 15"},
  };
  for (const auto& [text, fault] : cases) {
    SCOPED_TRACE(text);
    write_file(dir.file("r.json"), text);
    RunResult r = run_program(CFDLINK_PLOT_BINARY, dir.path(), {"w.lb2", "--report", "r.json", "-o", "-"}, nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cfdlink-plot: the report r.json is not a JSON file: " + fault + "\n");
  }
}

// The report of a real run of the translator in options mode: the example's
// opening off every surface (path 11) is the one marked; a located null
// (not known) marks nothing.
TEST(PlotReport, OfARealRun) {
  TempDir dir;
  for (const char* f : {"box.pld", "box.wdb"}) {
    write_file(dir.file(f), read_file(std::string(CFDLINK_SOURCE_DIR) + "/examples/box/" + f));
  }
  RunResult run = run_program(CFDLINK_BINARY, dir.path(),
                              {"--source", "vexa", "--link", "wind", "--report", "run.json", "box.pld"}, nullptr);
  ASSERT_TRUE(file_exists(dir.file("run.json"))) << run.out << run.err;
  RunResult r = run_program(CFDLINK_PLOT_BINARY, dir.path(), {"box.lb2", "--report", "run.json", "-o", "-"}, nullptr);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> grey;
  const auto svg = parse_xml(r.out);  // the nodes live as long as the tree
  for (const XmlNode* g : svg->all("g", "panel not-located")) grey.push_back(*g->attr("id"));
  EXPECT_EQ(grey, (std::vector<std::string>{"path-11"}));

  profiles::ReportSummary summary;
  const std::vector<profiles::ReportedPath>& paths = summary.paths;
  std::string why;
  ASSERT_TRUE(
      profiles::parse_report_summary("{\"paths\": [{\"number\": 1, \"located\": null}, {\"number\": 2, "
                                     "\"located\": false}]}",
                                     summary, why));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_FALSE(paths[0].known);
  EXPECT_TRUE(paths[1].known);
  EXPECT_FALSE(paths[1].located);
}

// The closed field says whether a separate joint from the last entry to the first is expected.
struct ClosureCase {
  const char* label;
  std::vector<std::pair<double, double>> entries;
  bool closed;
};

void PrintTo(const ClosureCase& c, std::ostream* os) { *os << c.label; }

class PlotPolarClosure : public testing::TestWithParam<ClosureCase> {};

// Builds entries from 0 up to and including last when step divides it. A plain function pointer is
// taken, so the lambdas passed in cannot capture anything.
std::vector<std::pair<double, double>> every(int step, int last, double (*f)(int)) {
  std::vector<std::pair<double, double>> e;
  for (int a = 0; a <= last; a += step) e.emplace_back(a, f(a));
  return e;
}

TEST_P(PlotPolarClosure, LastEntryJoinsTheFirstAcross360) {
  const ClosureCase& c = GetParam();
  profiles::Library lib;
  profiles::LibraryError err;
  ASSERT_TRUE(
      read_text(library_text({false, false, false, EntryFormat::IntFixed}, {{1, c.entries}}, 0, 360), lib, err));
  plot::PlotOptions opt;
  opt.polar = true;
  auto root = parse_xml(plot::render_svg(lib, opt));
  auto panel = root->all("g", "panel");
  ASSERT_EQ(panel.size(), 1u);
  auto pts = vertices(*panel[0]);
  ASSERT_EQ(pts.size(), c.entries.size());  // one vertex per entry, the joint apart
  auto joint = panel[0]->all("line", "closure");
  ASSERT_EQ(joint.size(), c.closed ? 1u : 0u);
  if (c.closed) {
    EXPECT_NEAR(num(*joint[0], "x1"), pts.back().first, 0.01);
    EXPECT_NEAR(num(*joint[0], "y1"), pts.back().second, 0.01);
    EXPECT_NEAR(num(*joint[0], "x2"), pts.front().first, 0.01);
    EXPECT_NEAR(num(*joint[0], "y2"), pts.front().second, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plot, PlotPolarClosure,
    testing::Values(ClosureCase{"TenDegreesTo350",
                                every(10, 350, [](int a) { return 0.3 + 0.2 * std::cos(a * M_PI / 180); }), true},
                    // 360 holds the value at 0: the curve meets itself already.
                    ClosureCase{"To360", every(45, 360, [](int a) { return a % 360 == 0 ? 0.5 : 0.2 + a / 1000.0; }),
                                false},
                    // 360 with another value than 0: the joint is the short radial step.
                    ClosureCase{"To360OtherValue", {{0, 0.5}, {120, 0.2}, {240, 0.3}, {360, 0.1}}, true},
                    // Half a circle stays open: no chord across the middle.
                    ClosureCase{"HalfCircle", every(45, 180, [](int) { return 0.4; }), false}),
    [](const testing::TestParamInfo<ClosureCase>& i) { return std::string(i.param.label); });

// A ring label's box, estimated from its text: 9-point digits about 0.55 em
// wide, from the anchor in the direction of the text.
struct LabelBox {
  // Corners in SVG coordinates: y0 is the upper edge and smaller than y1.
  double x0, y0, x1, y1;
};

// Each character counts 0.55 * 9 = 4.95 units, so "0.4" is taken as 14.85 wide. With the anchor
// "end" the text extends to the left of x, otherwise to the right. The height runs from 6.48 above
// the baseline to 1.8 below it.
LabelBox label_box(const XmlNode& t) {
  const double x = num(t, "x"), y = num(t, "y");
  const double w = 0.55 * 9 * static_cast<double>(t.text.size());
  const std::string* anchor = t.attr("text-anchor");
  const bool end = anchor != nullptr && *anchor == "end";
  return {end ? x - w : x, y - 0.72 * 9, end ? x : x + w, y + 0.2 * 9};
}

TEST(PlotPolarRings, LabelsStandClearOfTheCurves) {
  const std::vector<std::vector<std::pair<double, double>>> profiles = {
      kCompass,
      // Through the outer ring on the diagonal where labels used to stand.
      {{0, 0.2}, {45, 0.8}, {90, 0.2}, {135, 0.3}, {180, 0.2}, {225, 0.3}, {270, 0.2}, {315, 0.3}, {360, 0.2}},
      every(10, 350, [](int a) { return 0.35 + 0.3 * std::sin(3 * a * M_PI / 180) * std::cos(a * M_PI / 360); }),
      every(30, 330, [](int a) { return -0.5 + a / 400.0; }),
  };
  for (std::size_t n = 0; n < profiles.size(); ++n) {
    SCOPED_TRACE(n);
    profiles::Library lib;
    profiles::LibraryError err;
    ASSERT_TRUE(
        read_text(library_text({false, false, false, EntryFormat::IntExp}, {{1, profiles[n]}}, 0, 360), lib, err));
    plot::PlotOptions opt;
    opt.polar = true;
    auto root = parse_xml(plot::render_svg(lib, opt));
    auto panel = root->all("g", "panel");
    ASSERT_EQ(panel.size(), 1u);
    // Every drawn segment, the joint included, sampled every quarter unit.
    std::vector<std::pair<double, double>> segs;
    auto pts = vertices(*panel[0]);
    for (const XmlNode* j : panel[0]->all("line", "closure")) {
      pts.emplace_back(num(*j, "x1"), num(*j, "y1"));
      pts.emplace_back(num(*j, "x2"), num(*j, "y2"));
    }
    std::vector<std::pair<double, double>> samples;
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
      const auto [ax, ay] = pts[k];
      const auto [bx, by] = pts[k + 1];
      const int steps = 1 + static_cast<int>(4 * std::hypot(bx - ax, by - ay));
      for (int s = 0; s <= steps; ++s) {
        samples.emplace_back(ax + (bx - ax) * s / steps, ay + (by - ay) * s / steps);
      }
    }
    auto labels = panel[0]->all("text", "ring-label");
    ASSERT_GE(labels.size(), 2u);
    for (const XmlNode* t : labels) {
      const LabelBox b = label_box(*t);
      for (const auto& [sx, sy] : samples) {
        EXPECT_FALSE(sx > b.x0 && sx < b.x1 && sy > b.y0 && sy < b.y1)
            << "ring label '" << t->text << "' at " << num(*t, "x") << "," << num(*t, "y") << " covers the curve at "
            << sx << "," << sy;
      }
    }
  }
}

}  // namespace
