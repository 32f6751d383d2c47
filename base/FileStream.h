#ifndef BASE_FILESTREAM_H_
#define BASE_FILESTREAM_H_

#include <cstdio>
#include <string>

#include "base/StreamInterface.h"

namespace talk_base {

// A stream over a C file.
class FileStream : public StreamInterface {
 public:
  FileStream() = default;
  ~FileStream() override;

  // `mode` as for fopen ("wb", "rb", ...). An open file is closed first.
  bool Open(const std::string& filename, const char* mode, int* error = nullptr);
  // Switches the file's buffering off, so each write reaches the file at once.
  bool DisableBuffering();

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool GetSize(size_t* size) const override;
  bool GetPosition(size_t* position) const override;
  bool SetPosition(size_t position) override;
  bool Flush() override;

 private:
  FILE* file_ = nullptr;
};

}  // namespace talk_base

#endif  // BASE_FILESTREAM_H_
