/*
 * Tests the stream helpers, file streams, message digests and random ids. A memory stream that
 * moves only a few bytes per call forces WriteAll and ReadAll to loop, while the file test goes
 * through a real temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/FileStream.h"
#include "base/MessageDigest.h"
#include "base/RandomIds.h"

namespace talk_base {
namespace {

// Writes at most `chunk` bytes per call, to show that WriteAll and ReadAll loop.
class ChunkedStream : public StreamInterface {
 public:
  explicit ChunkedStream(size_t chunk) : chunk_(chunk) {}
  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void* buffer, size_t length, size_t* read, int*) override {
    if (pos_ == data_.size()) return SR_EOS;
    // The smallest of the chunk, the caller's room and the unread data. With a chunk of 3, reading
    // 8 of 10 bytes takes calls of 3, 3 and 2.
    const size_t n = std::min({chunk_, length, data_.size() - pos_});
    data_.copy(static_cast<char*>(buffer), n, pos_);
    pos_ += n;
    if (read) *read = n;
    return SR_SUCCESS;
  }
  StreamResult Write(const void* data, size_t length, size_t* written, int*) override {
    // Ten bytes with a chunk of 3 go in as 3, 3, 3 and 1, so a single Write would leave the data
    // short.
    const size_t n = std::min(chunk_, length);
    data_.append(static_cast<const char*>(data), n);
    if (written) *written = n;
    return SR_SUCCESS;
  }
  void Close() override {}
  std::string data_;

 private:
  size_t chunk_;
  size_t pos_ = 0;
};

TEST(StreamInterfaceTest, WriteAllAndReadAllLoopOverShortTransfers) {
  ChunkedStream stream(3);
  size_t written = 0;
  EXPECT_EQ(stream.WriteAll("0123456789", 10, &written, nullptr), SR_SUCCESS);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(stream.data_, "0123456789");

  char buffer[16] = {};
  size_t read = 0;
  EXPECT_EQ(stream.ReadAll(buffer, 8, &read, nullptr), SR_SUCCESS);
  EXPECT_EQ(std::string(buffer, read), "01234567");
  // Only 2 of the 10 bytes remain, so the end comes before 8 are read. The count must still report
  // those 2, or a caller would lose the tail.
  EXPECT_EQ(stream.ReadAll(buffer, 8, &read, nullptr), SR_EOS);
  EXPECT_EQ(read, 2u);
}

TEST(FileStreamTest, WritesUnbufferedAndReadsBack) {
  // A writable array, because mkstemp replaces the X characters in place with the name it chose.
  char path[] = "/tmp/filestreamXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the created file and its name are needed; FileStream opens the path itself.
  close(fd);
  {
    FileStream out;
    ASSERT_TRUE(out.Open(path, "wb"));
    ASSERT_TRUE(out.DisableBuffering());
    ASSERT_EQ(out.WriteAll("abc", 3, nullptr, nullptr), SR_SUCCESS);
    size_t size = 0;
    ASSERT_TRUE(out.GetSize(&size));
    EXPECT_EQ(size, 3u);  // on disk before close: no buffering
  }
  FileStream in;
  ASSERT_TRUE(in.Open(path, "rb"));
  char buffer[8];
  size_t read = 0;
  // The buffer is larger than the file, so ReadAll meets the end after 3 bytes and returns SR_EOS
  // with those bytes delivered.
  EXPECT_EQ(in.ReadAll(buffer, sizeof(buffer), &read, nullptr), SR_EOS);
  EXPECT_EQ(std::string(buffer, read), "abc");
  std::remove(path);

  int error = 0;
  FileStream missing;
  EXPECT_FALSE(missing.Open("/nonexistent/dir/file", "rb", &error));
  // The directory does not exist, so the open fails with ENOENT, which must reach the caller
  // through the error argument.
  EXPECT_EQ(error, ENOENT);
}

TEST(MessageDigestTest, KnownVectors) {
  struct Case {
    const char* input;
    const char* md5;
    const char* sha1;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const Case& c : cases) {
    // The comparison is on text, so the digests must come out as lowercase hex.
    EXPECT_EQ(MessageDigest::Md5Hex(c.input), c.md5);
    EXPECT_EQ(MessageDigest::Sha1Hex(c.input), c.sha1);
  }
}

TEST(RandomIdsTest, StringsHaveTheLengthAndAlphabet) {
  const std::string a = RandomIds::CreateRandomString(32);
  const std::string b = RandomIds::CreateRandomString(32);
  EXPECT_EQ(a.size(), 32u);
  // With 32 characters drawn from 64 symbols, two equal strings by chance are practically
  // impossible.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
  EXPECT_NE(RandomIds::CreateRandomNonZeroId(), 0u);
}

}  // namespace
}  // namespace talk_base
