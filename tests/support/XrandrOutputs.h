// The outputs of a test's X server that are on, as xrandr reports them:
// their header lines, which carry the geometry
// ("DUMMY0 connected primary 1920x1080+0+0 ..."). Two lists compare equal
// when the same outputs are on in the same places and modes.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/XServerFixture.h"

namespace qvtest {

inline std::vector<std::string> OutputsOn(const XServer& server) {
  std::vector<std::string> outputs;
  std::istringstream lines(server.Run("xrandr --current"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, state, geometry;
    words >> name >> state >> geometry;
    if (geometry == "primary") words >> geometry;
    const bool header = !line.empty() && line[0] != ' ' && state.find("connected") != std::string::npos;
    if (header && geometry.find('x') != std::string::npos && geometry.find('+') != std::string::npos) {
      outputs.push_back(line);
    }
  }
  return outputs;
}

}  // namespace qvtest
