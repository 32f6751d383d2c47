// What the xrandr command says about a server, to check the display layer
// against a tool that does not share its code.
#pragma once

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/XServerFixture.h"

namespace qvplatform {

// Runs xrandr through a test server and parses its text, giving display tests an independent
// answer to compare with. One query walks the verbose listing line by line and gathers a single
// output's state; the other takes just the screen size from the shorter listing. Both return
// zeroed values rather than failing when nothing matches.
struct XrandrOutput {
  bool on = false;
  int width = 0, height = 0, x = 0, y = 0;
  std::set<std::pair<int, int>> modeSizes;
  uint32_t id = 0;
};

inline XrandrOutput QueryXrandrOutput(const qvtest::XServer& server, const std::string& name) {
  XrandrOutput output;
  std::istringstream lines(server.Run("xrandr --verbose"));
  const std::regex header("^(\\S+) (dis)?connected (primary )?(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+).*");
  // Also matches an output that is off, whose line has no WxH+X+Y; on then stays false and the
  // geometry zero.
  const std::regex anyHeader("^(\\S+) (dis)?connected.*");
  const std::regex mode("^  (\\d+)x(\\d+)\\S* \\(0x[0-9a-f]+\\).*");
  const std::regex identifier("^\\s+Identifier: (0x[0-9a-f]+)");
  bool inside = false;
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, match, anyHeader)) {
      // Every header line resets this, so the wanted output's section ends where the next output
      // begins.
      inside = match[1] == name;
      if (inside && std::regex_match(line, match, header)) {
        output.on = true;
        output.width = std::stoi(match[4]);
        output.height = std::stoi(match[5]);
        output.x = std::stoi(match[6]);
        output.y = std::stoi(match[7]);
      }
    } else if (inside && std::regex_match(line, match, mode)) {
      // The set counts a size once, however many refresh rates list it.
      output.modeSizes.insert({std::stoi(match[1]), std::stoi(match[2])});
    } else if (inside && std::regex_search(line, match, identifier)) {
      output.id = uint32_t(std::stoul(match[1], nullptr, 16));
    }
  }
  return output;
}

// "current W x H" of the screen.
inline std::pair<int, int> QueryXrandrScreenSize(const qvtest::XServer& server) {
  const std::string text = server.Run("xrandr --current");
  std::smatch match;
  if (!std::regex_search(text, match, std::regex("current (\\d+) x (\\d+)"))) return {0, 0};
  return {std::stoi(match[1]), std::stoi(match[2])};
}

}  // namespace qvplatform
