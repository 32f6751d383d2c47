/*
 * Turns a DesktopChanges into a short text and back, and reads, replaces and removes the file that
 * holds it. Format and Parse mirror each other: Escaped keeps spaces and line ends out of names,
 * so Parse can split the text into lines and the lines into fields without ambiguity. Read limits
 * how much it takes in before handing the text to Parse. Write prepares a second file and renames
 * it, or calls Remove when there is nothing to record.
 */
#include "QVDesktop/DesktopChangeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

const char kHeader[] = "qvsender desktop changes 1";
constexpr uint32_t kMaxModeSide = 65535;
constexpr uint32_t kMaxRefreshMilliHz = 1000000;
constexpr size_t kMaxLines = 4;  // the header and one line per kind of change

// Returns false in every case, so a caller can give the reason and fail in one statement; `reason`
// may be null.
bool SetReason(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

// strchr also finds the terminating NUL of its string, hence the separate test for '\0'. '%' is
// not plain, so a literal one is written as %25.
bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr(".:_+@=,-", c) != nullptr);
}

std::string Escaped(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    if (IsPlain(c)) {
      out += c;
      continue;
    }
    // char may be signed; without the cast a byte such as 0xC3 could give a negative index into
    // kHex. It becomes "%C3": 0xC3 >> 4 is 12, 'C', and the low half is 3.
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A name of 1 to kMaxNameSize bytes without control characters.
bool Unescape(const std::string& token, std::string* name) {
  std::string out;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '%') {
      if (!IsPlain(token[i])) return false;
      out += token[i];
      continue;
    }
    // Two digits must follow: in "a%2" the '%' is at 1, and 1 + 2 reaches the size 3, so the token
    // is refused.
    if (i + 2 >= token.size()) return false;
    const int high = HexValue(token[i + 1]), low = HexValue(token[i + 2]);
    if (high < 0 || low < 0) return false;
    const auto byte = static_cast<unsigned char>(high << 4 | low);
    if (byte < 0x20 || byte == 0x7F) return false;
    out += static_cast<char>(byte);
    // Skips the two digits; the loop's own step skips the '%'.
    i += 2;
  }
  // The limit counts decoded bytes, so the token itself may be up to three times as long.
  if (out.empty() || out.size() > DesktopChangeFile::kMaxNameSize) return false;
  *name = out;
  return true;
}

// Decimal digits only, at most `max`.
bool Number(const std::string& token, uint32_t max, uint32_t* value) {
  // Ten digits are enough for UINT32_MAX and cannot overflow the 64-bit sum. 4294967296 also has
  // ten digits, but fails the comparison with `max` before it could be narrowed to 0.
  if (token.empty() || token.size() > 10) return false;
  uint64_t result = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + uint64_t(c - '0');
  }
  if (result > max) return false;
  *value = uint32_t(result);
  return true;
}

// Returns at least one part, even for an empty text, so callers may use element 0 unchecked. Two
// separators in a row give an empty part between them.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The field order must stay the one ParseMode reads.
std::string FormatMode(const DesktopChanges::Mode& mode) {
  return std::to_string(mode.id) + " " + std::to_string(mode.width) + " " + std::to_string(mode.height) + " " +
         std::to_string(mode.refreshMilliHz);
}

// Four fields from `first` on: id, width, height and refresh.
bool ParseMode(const std::vector<std::string>& fields, size_t first, DesktopChanges::Mode* mode) {
  // The indexes are not checked here, so the caller must have checked the field count. Id and
  // refresh may be 0, width and height may not; kMaxModeSide keeps both sides within int32_t.
  uint32_t id = 0, width = 0, height = 0, refresh = 0;
  if (!Number(fields[first], UINT32_MAX, &id) || !Number(fields[first + 1], kMaxModeSide, &width) ||
      !Number(fields[first + 2], kMaxModeSide, &height) ||
      !Number(fields[first + 3], kMaxRefreshMilliHz, &refresh) || width == 0 || height == 0) {
    return false;
  }
  *mode = DesktopChanges::Mode{id, int32_t(width), int32_t(height), refresh};
  return true;
}

// The 12 fields are the kind, the name, "user", four numbers from index 3, "set" and four numbers
// from index 8. The size test has to come first, as the tests after it index into `fields`.
bool ParseDisplay(const std::vector<std::string>& fields, DesktopChanges* changes) {
  DesktopChanges::DisplayChange change;
  if (fields.size() != 12 || fields[2] != "user" || fields[7] != "set" || !Unescape(fields[1], &change.display) ||
      !ParseMode(fields, 3, &change.user) || !ParseMode(fields, 8, &change.set)) {
    return false;
  }
  changes->display = change;
  return true;
}

bool ParseDevice(const std::vector<std::string>& fields, std::optional<DesktopChanges::DeviceChange>* device) {
  DesktopChanges::DeviceChange change;
  if (fields.size() != 3 || !Unescape(fields[1], &change.user) || !Unescape(fields[2], &change.set)) return false;
  *device = change;
  return true;
}

bool ParseLine(const std::string& line, DesktopChanges* changes, std::string* reason) {
  const std::vector<std::string> fields = Split(line, ' ');
  const std::string& kind = fields[0];
  bool parsed = false;
  // A second line of a kind already read matches no branch, just like an unknown kind, and is
  // refused.
  if (kind == "display" && !changes->display) {
    parsed = ParseDisplay(fields, changes);
  } else if (kind == "output" && !changes->output) {
    parsed = ParseDevice(fields, &changes->output);
  } else if (kind == "input" && !changes->input) {
    parsed = ParseDevice(fields, &changes->input);
  }
  // The quoted line is cut to 80 bytes and escaped, so stray control bytes do not reach the log.
  return parsed || SetReason(reason, "a line that is no change of its own: \"" + Escaped(line.substr(0, 80)) + "\"");
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // write may take only part of the text, so the loop goes on from `done`; a result of 0 counts
    // as failure, or the loop could spin forever.
    if (wrote <= 0) return false;
    done += size_t(wrote);
  }
  return true;
}

}  // namespace

std::string DesktopChangeFile::Format(const DesktopChanges& changes) {
  std::string text = std::string(kHeader) + "\n";
  if (changes.display) {
    const DesktopChanges::DisplayChange& d = *changes.display;
    text += "display " + Escaped(d.display) + " user " + FormatMode(d.user) + " set " + FormatMode(d.set) + "\n";
  }
  if (changes.output) text += "output " + Escaped(changes.output->user) + " " + Escaped(changes.output->set) + "\n";
  if (changes.input) text += "input " + Escaped(changes.input->user) + " " + Escaped(changes.input->set) + "\n";
  return text;
}

bool DesktopChangeFile::Parse(const std::string& text, DesktopChanges* changes, std::string* reason) {
  if (text.size() > kMaxSize) return SetReason(reason, "larger than " + std::to_string(kMaxSize) + " bytes");
  // A text cut off in mid-line lacks its last line end and is caught here.
  if (text.empty() || text.back() != '\n') return SetReason(reason, "not ended by a line end");
  // Without dropping the last line end, Split would add an empty line that ParseLine refuses.
  std::vector<std::string> lines = Split(text.substr(0, text.size() - 1), '\n');
  if (lines[0] != kHeader) return SetReason(reason, "not a record of this format");
  if (lines.size() > kMaxLines) return SetReason(reason, "more lines than kinds of change");
  DesktopChanges read;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!ParseLine(lines[i], &read, reason)) return false;
  }
  *changes = read;
  return true;
}

DesktopChangeFile::Reading DesktopChangeFile::Read(const std::string& path, DesktopChanges* changes,
                                                   std::string* reason) {
  // O_NOFOLLOW refuses a symbolic link at the end of the path, and O_NONBLOCK keeps open from
  // waiting for a writer if the path is a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Reading::kNone;
    SetReason(reason, std::string("cannot be opened: ") + strerror(errno));
    return Reading::kRefused;
  }
  struct stat status {};
  std::string text;
  // Checks the opened descriptor rather than the path, so the file tested is the file read.
  bool readable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!readable) SetReason(reason, "not a regular file");
  char buffer[kMaxSize + 1];
  // Goes on until the text is past kMaxSize, so Parse can tell a file that is too large from one
  // of exactly 4096 bytes.
  while (readable && text.size() <= kMaxSize) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = SetReason(reason, std::string("cannot be read: ") + strerror(errno));
    if (got <= 0) break;
    text.append(buffer, size_t(got));
  }
  close(fd);
  if (!readable || !Parse(text, changes, reason)) return Reading::kRefused;
  return Reading::kRead;
}

bool DesktopChangeFile::Write(const std::string& path, const DesktopChanges& changes, std::string* reason) {
  if (changes.Empty()) return Remove(path, reason);
  std::error_code ignored;
  // An error here can be ignored: if the directory is missing, the open below fails and reports
  // it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // In the same directory as the record, because rename replaces a file in one step only within
  // one file system.
  const std::string partial = path + ".partial";
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return SetReason(reason, "cannot create " + partial + ": " + strerror(errno));
  std::string failure;
  // The data must reach the disk before the rename, or a power cut could leave the record's name
  // on incomplete contents.
  if (!WriteAll(fd, Format(changes)) || fsync(fd) != 0) failure = strerror(errno);
  // The descriptor is closed in either case, but the first error is the one reported.
  if (close(fd) != 0 && failure.empty()) failure = strerror(errno);
  if (failure.empty() && rename(partial.c_str(), path.c_str()) != 0) failure = strerror(errno);
  if (failure.empty()) return true;
  unlink(partial.c_str());
  return SetReason(reason, "cannot write " + path + ": " + failure);
}

bool DesktopChangeFile::Remove(const std::string& path, std::string* reason) {
  // A file that is already gone counts as removed, so Write with no changes succeeds even if
  // nothing was ever written.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  return SetReason(reason, "cannot remove " + path + ": " + strerror(errno));
}
