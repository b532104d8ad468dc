// The layers: each folder of src/ includes only its own headers and those of the layers below
// it, and the two seams (console, ports) never each other's. Read from the sources, so that a
// wrong include is found as soon as it is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
// What each layer may include, itself and the ground floor (common, ways_out) aside: the rooms
// from the ground up, so that no arrow runs back up.
const std::map<std::string, std::set<std::string>> below = {
    {"runtime", {}},
    {"common", {}},
    {"ways_out", {}},
    {"console", {}},
    {"ports", {}},
    {"files", {}},
    {"sim", {"ports"}},
    {"link", {"console", "ports"}},
    {"trace", {"link", "files", "console", "ports"}},
    {"passes", {"files", "link", "console", "ports"}},
    {"wiring", {"sim", "ports", "files", "link", "console"}},
    {"driver", {"passes", "wiring", "trace", "files", "link", "console", "ports", "sim"}},
};
// The ground floor, which every layer may include: the DOS build's runtime beneath it all (its
// platform files reach DOS through it), then common; common includes nothing of ways_out, and
// the runtime nothing of either.
bool ground(const std::string& layer, const std::string& to) {
  if (layer == "runtime") return false;
  return to == "runtime" || to == "common" || (to == "ways_out" && layer != "common");
}

struct edge {
  std::string file, layer, to;
};

// The includes of a layer's file that reach a layer it may not.
std::vector<edge> wrong_edges(const std::string& file, const std::string& layer, std::istream& text) {
  std::vector<edge> wrong;
  // In quotes or in angle brackets: both reach a layer's header through the include path.
  static const std::regex include(R"re(^\s*#\s*include\s*["<]([a-z_]+)/[^">]+[">])re");
  std::string line;
  while (std::getline(text, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    std::string to = m[1];
    if (to == layer || ground(layer, to) || !below.count(to)) continue;  // itself, the ground, or no layer (<sys/...>)
    auto allowed = below.find(layer);
    if (allowed == below.end() || !allowed->second.count(to)) wrong.push_back({file, layer, to});
  }
  return wrong;
}

TEST(include_edges, the_judge_finds_an_include_up_a_layer_or_across_the_seams) {
  struct row {
    std::string layer, text;
    size_t wrong;
  } rows[] = {
      {"link", "#include \"passes/image.h\"\n", 1},       // up
      {"link", "#include \"trace/trace.h\"\n", 1},        // the trace watches the line, not the other way
      {"common", "#include \"ways_out/last_words.h\"\n", 1},  // the ground floor's first room is first
      {"ports", "#include \"console/console.h\"\n", 1},   // across the seams
      {"console", " #  include \"ports/port_io.h\"\n", 1},
      {"files", "#include \"link/transfer.h\"\n", 1},     // the FILE rules know no line
      {"files", "#include <trace/trace.h>\n", 1},          // in angle brackets just the same
      {"link", "#include <sys/stat.h>\n#include <gtest/gtest.h>\n", 0},  // the system's and the tools' own
      {"passes", "#include \"files/file_rules.h\"\n#include \"link/transfer.h\"\n#include <vector>\n", 0},
      {"console", "#include \"ways_out/ways_out.h\"\n", 0},
      {"sim", "#include \"common/fault.h\"\n#include \"sim/loader.h\"\n", 0},
      {"console", "#include \"runtime/dos.h\"\n", 0},  // a DOS platform file reaches DOS
      {"runtime", "#include \"common/cells.h\"\n", 1},  // the runtime stands beneath everything
  };
  for (const row& r : rows) {
    std::istringstream in(r.text);
    EXPECT_EQ(wrong_edges("probe.cpp", r.layer, in).size(), r.wrong) << r.layer << ": " << r.text;
  }
}

TEST(include_edges, every_layer_includes_only_itself_and_what_stands_below) {
  std::filesystem::path src = std::filesystem::path(TMS370_SOURCE_DIR) / "src";
  size_t files = 0;
  std::set<std::string> layers;
  for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::string layer = std::filesystem::relative(e.path(), src).begin()->string();
    layers.insert(layer);
    ASSERT_TRUE(below.count(layer)) << "a layer the table does not know: " << layer;
    std::ifstream in(e.path());
    for (const edge& w : wrong_edges(e.path().string(), layer, in))
      ADD_FAILURE() << w.file << ": the layer " << w.layer << " includes from " << w.to;
    ++files;
  }
  EXPECT_GT(files, 50u);
  EXPECT_EQ(layers.size(), below.size());
}

// tms370-cli stands beside the menu, not on it: it takes the line, the exchanges and the FILE
// rules, and none of the menu's passes (whose open-failure path ends a program).
TEST(include_edges, tms370_cli_includes_no_pass_of_the_menu) {
  std::filesystem::path cli = std::filesystem::path(TMS370_SOURCE_DIR) / "tools" / "cli";
  // In quotes or in angle brackets: both reach a layer's header through the include path.
  static const std::regex include(R"re(^\s*#\s*include\s*["<]([a-z_]+)/[^">]+[">])re");
  const std::set<std::string> allowed = {"cli", "shared", "common", "ways_out", "files", "link", "trace", "console", "ports", "wiring"};
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(cli)) {
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, include) && below.count(m[1]) && !allowed.count(m[1]))
        ADD_FAILURE() << e.path() << " includes from " << m[1];
    }
    ++files;
  }
  EXPECT_GT(files, 10u);
}
}  // namespace
