// A temporary folder of one test case's own under /tmp, removed with
// everything in it when the case ends having passed; a failed case's folder
// is kept, and named on stderr, for its logs. Folders left behind by every
// passing run pile up, and whoever clears them away by name while the suite
// runs takes the folders of running cases with them.
//
//   qvtest::CaseFolder folder("qv-app-e2e");  // first, so it goes last
//   Start(folder.Path() + "/events.jsonl");
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvtest {

class CaseFolder {
 public:
  explicit CaseFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("no temporary folder " + pattern);
    path_ = name.data();
  }
  ~CaseFolder() {
    if (::testing::Test::HasFailure()) {
      std::fprintf(stderr, "kept %s\n", path_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace qvtest
