/*
 * Wraps a C FILE handle as a stream, where a null handle means closed. Open and Close manage the
 * handle, and the other methods check it first: on a closed stream Read and Write return SR_EOS
 * and the rest return false.
 */
#include "base/FileStream.h"

#include <sys/stat.h>

#include <cerrno>

namespace talk_base {

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const std::string& filename, const char* mode, int* error) {
  Close();
  file_ = std::fopen(filename.c_str(), mode);
  if (!file_ && error) *error = errno;
  return file_ != nullptr;
}

bool FileStream::DisableBuffering() {
  // setvbuf has to come after opening and before other operations on the file, so call this
  // straight after Open.
  return file_ && std::setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

StreamState FileStream::GetState() const { return file_ ? SS_OPEN : SS_CLOSED; }

StreamResult FileStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (!file_) return SR_EOS;
  const size_t result = std::fread(buffer, 1, buffer_len, file_);
  // A short read is a success: with 3 bytes left, asking for 10 sets read to 3, and the next call
  // returns SR_EOS. Asking for 0 bytes also succeeds.
  if (result == 0 && buffer_len > 0) {
    if (std::feof(file_)) return SR_EOS;
    if (error) *error = errno;
    return SR_ERROR;
  }
  if (read) *read = result;
  return SR_SUCCESS;
}

StreamResult FileStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (!file_) return SR_EOS;
  const size_t result = std::fwrite(data, 1, data_len, file_);
  if (result == 0 && data_len > 0) {
    if (error) *error = errno;
    return SR_ERROR;
  }
  if (written) *written = result;
  return SR_SUCCESS;
}

void FileStream::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool FileStream::GetSize(size_t* size) const {
  // fstat sees what has reached the file, so bytes still in the write buffer are not counted until
  // Flush.
  struct stat info;
  if (!file_ || fstat(fileno(file_), &info) != 0) return false;
  if (size) *size = static_cast<size_t>(info.st_size);
  return true;
}

bool FileStream::GetPosition(size_t* position) const {
  if (!file_) return false;
  const long result = std::ftell(file_);
  if (result < 0) return false;
  if (position) *position = static_cast<size_t>(result);
  return true;
}

bool FileStream::SetPosition(size_t position) {
  return file_ && std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool FileStream::Flush() { return file_ && std::fflush(file_) == 0; }

}  // namespace talk_base
