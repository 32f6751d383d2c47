// What the host tests read back from the requesting client: files it wrote
// and its "key=value" report lines.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace hosttest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The value of the client's "key=value" report line, or empty.
inline std::string Reported(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::string();
}

}  // namespace hosttest
