#include "app/core/SigPipe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// In a child with SIGPIPE at its default (which would end it), the call
// turns it off: a write to a closed socket then fails with EPIPE and the
// process lives on.
TEST(SigPipeTest, AWriteToAClosedSocketDoesNotEndTheProcess) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (!IgnoreSigPipe()) _exit(2);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(3);
    close(pair[1]);
    const char byte = 'x';
    const ssize_t written = write(pair[0], &byte, 1);
    _exit(written < 0 && errno == EPIPE ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
