#include "base/GlibFdWatch.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "base/GlibSocketServer.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "base/TimeUtils.h"
#include "tests/base/Latch.h"

namespace talk_base {
namespace {

using testing_support::Latch;

constexpr auto kPromptly = std::chrono::seconds(10);
constexpr int64_t kGenerousMs = 10000;

// A socket pair whose ends are closed with the test.
class SocketPair {
 public:
  SocketPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~SocketPair() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  bool ok() const { return fds_[0] >= 0; }
  int reader() const { return fds_[0]; }
  void WriteByte() {
    const char byte = 'x';
    ASSERT_EQ(write(fds_[1], &byte, 1), 1);
  }
  void CloseWriter() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

// A descriptor watch on the server's own context and on a context given to
// it: nothing before the write, the callback after it, nothing once the
// byte is read, and nothing after the watch is gone.
TEST(GlibFdWatchTest, FiresOnlyWhileTheDescriptorIsReadable) {
  struct Case {
    const char* name;
    bool given_context;
  };
  for (const Case c : {Case{"own context", false}, Case{"given context", true}}) {
    SCOPED_TRACE(c.name);
    GMainContext* given = c.given_context ? g_main_context_new() : nullptr;
    std::unique_ptr<GlibSocketServer> server =
        given ? std::make_unique<GlibSocketServer>(given) : std::make_unique<GlibSocketServer>();
    if (given) {
      EXPECT_EQ(server->context(), given);
      g_main_context_unref(given);  // the server keeps its own reference
    }
    SocketPair pair;
    ASSERT_TRUE(pair.ok());
    int calls = 0;
    auto watch = std::make_unique<GlibFdWatch>(server->context(), pair.reader(), [&] {
      ++calls;
      char byte;
      EXPECT_EQ(read(pair.reader(), &byte, 1), 1);
    });
    EXPECT_EQ(watch->fd(), pair.reader());

    server->Wait(20, true);
    EXPECT_EQ(calls, 0);

    pair.WriteByte();
    const int64_t start = TimeMillis64();
    while (calls == 0 && TimeMillis64() - start < kGenerousMs) server->Wait(kForever, true);
    EXPECT_EQ(calls, 1);

    server->Wait(20, true);
    EXPECT_EQ(calls, 1);

    watch.reset();
    pair.WriteByte();
    server->Wait(20, true);
    EXPECT_EQ(calls, 1);
  }
}

// A peer that hangs up wakes the watch too, so that its reader sees the end
// of the stream (and gives up the descriptor) instead of never hearing of it.
TEST(GlibFdWatchTest, FiresWhenThePeerHangsUp) {
  GlibSocketServer server;
  SocketPair pair;
  ASSERT_TRUE(pair.ok());
  int calls = 0;
  ssize_t last_read = -2;
  GlibFdWatch watch(server.context(), pair.reader(), [&] {
    ++calls;
    char byte;
    last_read = read(pair.reader(), &byte, 1);
  });
  server.Wait(20, true);
  EXPECT_EQ(calls, 0);

  pair.CloseWriter();
  const int64_t start = TimeMillis64();
  while (calls == 0 && TimeMillis64() - start < kGenerousMs) server.Wait(kForever, true);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(last_read, 0);  // the end of the stream
}

// The watch is made and destroyed on the thread that iterates the context,
// as the signalling thread will do with its XMPP socket; the write comes
// from another thread and wakes the waiting thread.
TEST(GlibFdWatchTest, WakesAThreadThatWaitsWithoutLimit) {
  GlibSocketServer server;
  Thread target(&server);
  ASSERT_TRUE(target.Start());
  SocketPair pair;
  ASSERT_TRUE(pair.ok());
  Latch readable;
  std::atomic<Thread*> called_on{nullptr};

  class WatchOwner : public MessageHandler {
   public:
    enum { kWatch, kUnwatch };
    explicit WatchOwner(std::function<std::unique_ptr<GlibFdWatch>()> make) : make_(std::move(make)) {}
    void OnMessage(Message* msg) override {
      if (msg->message_id == kWatch) watch_ = make_();
      if (msg->message_id == kUnwatch) watch_.reset();
    }

   private:
    std::function<std::unique_ptr<GlibFdWatch>()> make_;
    std::unique_ptr<GlibFdWatch> watch_;  // used on the target thread only
  };
  WatchOwner owner([&] {
    return std::make_unique<GlibFdWatch>(server.context(), pair.reader(), [&] {
      char byte;
      if (read(pair.reader(), &byte, 1) == 1) {
        called_on = Thread::Current();
        readable.Set();
      }
    });
  });
  target.Send(&owner, WatchOwner::kWatch);
  Thread::Sleep(50);  // usually the thread is waiting without a limit by now
  EXPECT_FALSE(readable.IsSet());
  pair.WriteByte();
  EXPECT_TRUE(readable.WaitFor(kPromptly));
  EXPECT_EQ(called_on.load(), &target);
  target.Send(&owner, WatchOwner::kUnwatch);
  target.Stop();
}

}  // namespace
}  // namespace talk_base
