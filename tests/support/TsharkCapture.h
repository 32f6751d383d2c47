#ifndef TESTS_SUPPORT_TSHARKCAPTURE_H_
#define TESTS_SUPPORT_TSHARKCAPTURE_H_

// tshark on the loopback interface, decoding one UDP port as RTP and
// printing the fields asked for, one packet a line (tab-separated).
//
//   qvtest::TsharkCapture capture(port, {"rtp.p_type", "rtp.seq"}, 3);
//   if (!capture.WaitUntilCapturing()) GTEST_SKIP() << capture.Why();
//   ... send ...
//   std::vector<std::vector<std::string>> rows = capture.Rows();

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LocalProcess.h"

namespace qvtest {

class TsharkCapture {
 public:
  // Ends by itself after `packets` packets or 60 seconds.
  TsharkCapture(int port, const std::vector<std::string>& fields, int packets)
      : output_path_(MakeOutputPath()), field_count_(fields.size()) {
    std::vector<std::string> argv = {"tshark", "-l", "-n", "-i", "lo", "-f",
                                     "udp port " + std::to_string(port), "-d",
                                     "udp.port==" + std::to_string(port) + ",rtp", "-T", "fields",
                                     "-c", std::to_string(packets), "-a", "duration:60"};
    for (const std::string& field : fields) {
      argv.push_back("-e");
      argv.push_back(field);
    }
    process_ = std::make_unique<LocalProcess>(argv, std::vector<std::string>{}, output_path_);
  }
  ~TsharkCapture() {
    process_->Stop();
    unlink(output_path_.c_str());
  }

  // True once tshark captures; false when it ended first (no permission,
  // no tshark) or did not start within 30 seconds: Why() says what it said.
  // "Capturing on" comes when dumpcap opens the interface, "Capture
  // started" once packets are being taken.
  bool WaitUntilCapturing() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (Text().find("Capture started") != std::string::npos) return true;
      if (!process_->Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Text().find("Capturing on") != std::string::npos;
  }
  std::string Why() { return "tshark cannot capture on lo: " + Text(); }

  // Waits (at most 60 seconds) for tshark to end; the packet lines.
  std::vector<std::vector<std::string>> Rows() {
    process_->WaitForExit(60000);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(Text());
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> row;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, '\t')) row.push_back(cell);
      // tshark's own remarks have no tabs.
      if (row.size() == field_count_) rows.push_back(row);
    }
    return rows;
  }

 private:
  static std::string MakeOutputPath() {
    char path[] = "/tmp/qv-tshark-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
  }
  std::string Text() {
    std::ifstream in(output_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  const std::string output_path_;
  const size_t field_count_;
  std::unique_ptr<LocalProcess> process_;
};

}  // namespace qvtest

#endif  // TESTS_SUPPORT_TSHARKCAPTURE_H_
