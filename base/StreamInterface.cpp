/*
 * Turns the partial transfers of Read and Write into whole-buffer ones, looping until the
 * requested length is reached or a call returns something other than SR_SUCCESS.
 */
#include "base/StreamInterface.h"

namespace talk_base {

StreamResult StreamInterface::WriteAll(const void* data, size_t data_len, size_t* written,
                                       int* error) {
  const char* bytes = static_cast<const char*>(data);
  size_t total = 0;
  StreamResult result = SR_SUCCESS;
  while (total < data_len) {
    size_t current = 0;
    result = Write(bytes + total, data_len - total, &current, error);
    if (result != SR_SUCCESS) break;
    total += current;
  }
  if (written) *written = total;
  return result;
}

StreamResult StreamInterface::ReadAll(void* buffer, size_t buffer_len, size_t* read, int* error) {
  char* bytes = static_cast<char*>(buffer);
  size_t total = 0;
  StreamResult result = SR_SUCCESS;
  while (total < buffer_len) {
    size_t current = 0;
    result = Read(bytes + total, buffer_len - total, &current, error);
    // Bytes from earlier rounds still count: with 100 wanted and 60 read before the stream ends,
    // the caller gets SR_EOS and a total of 60.
    if (result != SR_SUCCESS) break;
    total += current;
  }
  if (read) *read = total;
  return result;
}

}  // namespace talk_base
