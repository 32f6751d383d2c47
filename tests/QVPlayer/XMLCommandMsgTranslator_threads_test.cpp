/*
 * Four threads run 200 rounds each of serializing a command and parsing the bytes back through one
 * shared translator, and the test passes when no round trip fails or comes back changed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/XMLCommandMsgTranslator.h"

namespace {

// The command service shares one translator between its executors, its
// receiver and the host side; each must get back exactly its own message.
TEST(XMLCommandMsgTranslatorThreadsTest, SharedTranslatorKeepsConcurrentMessagesApart) {
  XMLCommandMsgTranslator translator;
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  // Workers report through this counter instead of asserting, so a failed round does not stop the
  // others and the verdict falls once, after the joins.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&translator, &mismatches, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = "Cmd" + std::to_string(t);
        QVObjMap arguments;
        arguments["Index"] = QVObj(int32_t{round});
        arguments["Thread"] = QVObj(std::to_string(t));
        std::vector<uint8_t> out;
        // Threads 0 and 2 ask for a return and threads 1 and 3 do not, so a flag crossing between
        // such threads shows as a mismatch.
        if (translator.Serialize(CommandMsgTranslator::kCommand, name, arguments, t % 2 == 0,
                                 &out) <= 0) {
          ++mismatches;
          continue;
        }
        std::string read_name;
        QVObjMap values;
        bool want_return = false;
        if (!translator.Parse(CommandMsgTranslator::kCommand, out.data(), out.size(),
                              &read_name, &values, &want_return) ||
            read_name != name || values != arguments || want_return != (t % 2 == 0)) {
          ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
