#include "plot_cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "profile_library.h"
#include "svg_plot.h"
#include "tool_cli.h"

namespace plot {

namespace {

const char kUsageText[] =
    "Usage: cfdlink-plot LIBRARY [-o FILE.svg] [--polar] [--max-panels N]\n"
    "\n"
    "Draws the profiles of a profile library (.lb2, .cfdlb2) as a self-contained\n"
    "SVG picture: one panel per path, value against wind angle or time, all\n"
    "panels on the same axes.\n"
    "\n"
    "  -o FILE.svg      write the picture here (default: LIBRARY with the\n"
    "                   extension .svg; - writes to standard output)\n"
    "  --polar          polar panels, for wind-angle libraries only\n"
    "  --max-panels N   draw at most the first N paths (default 120, 0: all)\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 drawn, 1 unreadable or damaged library or unwritable\n"
    "picture, 2 wrong use.\n";

int usage_error(std::FILE* err, const std::string& text) {
  std::fprintf(err, "cfdlink-plot: %s\nTry 'cfdlink-plot --help'.\n", text.c_str());
  return kUsage;
}

bool write_whole(const std::string& path, const std::string& text, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int saved = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    why = std::strerror(saved);
    remove_partial_output(path);  // no half picture left behind
  }
  return ok;
}

}  // namespace

std::string default_output(const std::string& library) {
  std::size_t base = library.find_last_of("/\\");
  base = base == std::string::npos ? 0 : base + 1;
  std::size_t dot = library.find_last_of('.');
  if (dot != std::string::npos && dot > base) return library.substr(0, dot) + ".svg";
  return library + ".svg";
}

int plot_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  enum { kOutput = 1, kPolar, kMaxPanels, kHelp, kVersion };
  static constexpr toolcli::Option kOptions[] = {
      {kOutput, nullptr, 'o', true},        {kPolar, "polar", 0, false}, {kMaxPanels, "max-panels", 0, true},
      {kHelp, "help", 0, false},            {kVersion, "version", 0, false},
  };
  switch (toolcli::answer_first(argc, argv, kOptions, kHelp, kVersion)) {
    case kHelp:
      std::fputs(kUsageText, out);
      return kDrawn;
    case kVersion:
      std::fprintf(out, "cfdlink-plot %s\n", CFDLINK_VERSION);
      return kDrawn;
  }

  std::string library, output;
  bool have_library = false, have_output = false, polar = false;
  long max_panels = kDefaultMaxPanels;
  toolcli::Args args(argc, argv, kOptions);
  for (toolcli::Arg a; args.next(a);) {
    using Kind = toolcli::Arg::Kind;
    if (a.kind == Kind::Operand) {
      if (have_library) return usage_error(err, "only one LIBRARY can be drawn at a time");
      library = a.value;
      have_library = true;
    } else if (a.kind == Kind::Unknown || a.kind == Kind::UnwantedValue) {
      return usage_error(err, "unknown option '" + a.text + "'");
    } else if (a.id == kOutput) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "-o needs a file name");
      if (have_output) return usage_error(err, "-o is given twice");
      output = a.value;
      have_output = true;
      if (output.empty()) return usage_error(err, "-o needs a file name");
    } else if (a.id == kPolar) {
      polar = true;
    } else if (a.id == kMaxPanels) {
      if (a.kind == Kind::MissingValue) return usage_error(err, "--max-panels needs a number");
      if (!toolcli::whole_number(a.value, 0, LONG_MAX, max_panels)) {
        return usage_error(err, "--max-panels needs a whole number of 0 or more, not '" + a.value + "'");
      }
    }
  }
  if (!have_library || library.empty()) return usage_error(err, "no LIBRARY given");
  if (!have_output) output = default_output(library);
  if (output != "-" && same_file(library, output)) {
    return usage_error(err, "the picture '" + output + "' would replace the library; name another with -o");
  }

  ReadOptions ro;
  if (max_panels > 0) ro.keep_paths = static_cast<std::size_t>(max_panels);
  Library lib;
  LibraryError e;
  if (!read_library_file(library, ro, lib, e)) {
    if (e.line > 0) {
      std::fprintf(err, "cfdlink-plot: %s:%ld: %s\n", library.c_str(), e.line, e.message.c_str());
    } else {
      std::fprintf(err, "cfdlink-plot: %s %s\n", library.c_str(), e.message.c_str());
    }
    return kBadInput;
  }
  if (polar && lib.keys != KeyKind::WindAngle) {
    std::fprintf(err, "cfdlink-plot: --polar needs a wind-angle library; %s is keyed by time\n", library.c_str());
    return kUsage;
  }

  PlotOptions po;
  po.polar = polar;
  po.caption = library;
  std::string svg = render_svg(lib, po);
  if (output == "-") {
    if (std::fwrite(svg.data(), 1, svg.size(), out) != svg.size() || std::fflush(out) != 0) {
      std::fprintf(err, "cfdlink-plot: standard output cannot be written: %s\n", std::strerror(errno));
      return kBadInput;
    }
  } else {
    std::string why;
    if (!write_whole(output, svg, why)) {
      std::fprintf(err, "cfdlink-plot: %s cannot be written: %s\n", output.c_str(), why.c_str());
      return kBadInput;
    }
  }
  if (lib.paths.size() < static_cast<std::size_t>(lib.npaths)) {
    std::fprintf(err, "cfdlink-plot: drew the first %zu of %ld paths; --max-panels %ld (or 0) draws more\n",
                 lib.paths.size(), lib.npaths, lib.npaths);
  }
  if (output != "-") {
    std::fprintf(out, "%s: %zu %s panel%s\n", output.c_str(), lib.paths.size(), polar ? "polar" : "profile",
                 lib.paths.size() == 1 ? "" : "s");
  }
  return kDrawn;
}

}  // namespace plot
