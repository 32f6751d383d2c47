/*
 * Opens a bridge with dlopen and fills one function pointer per entry point, so that tests call
 * the bridge through members. Failures are collected in error(), which has to be empty before all
 * the pointers may be used, as one that was not found stays null. The object owns the handle:
 * instances and buffers go back to the bridge before it is destroyed.
 */
#ifndef TESTS_BRIDGES_QVX264BRIDGE_X264BRIDGELIBRARY_H_
#define TESTS_BRIDGES_QVX264BRIDGE_X264BRIDGELIBRARY_H_

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "bridges/QVx264Bridge/QVx264Bridge.h"

// A bridge library opened as the encoder opens it: dlopen by full path,
// local symbols, every entry point by name.
class X264BridgeLibrary {
 public:
  explicit X264BridgeLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error_ = dlerror();
      return;
    }
    Resolve(&init, "QVx264BridgeInit");
    Resolve(&alloc, "QVx264BridgeAlloc");
    Resolve(&free, "QVx264BridgeFree");
    Resolve(&setPlaneBuffer, "QVx264BridgeSetPlaneBuffer");
    Resolve(&getPlaneAddr, "QVx264BridgeGetPlaneAddr");
    Resolve(&encodeFrame, "QVx264BridgeEncodeFrame");
    Resolve(&memMalloc, "QVx264BridgeMemMalloc");
    Resolve(&memFree, "QVx264BridgeMemFree");
  }
  ~X264BridgeLibrary() {
    if (handle_) dlclose(handle_);
  }
  X264BridgeLibrary(const X264BridgeLibrary&) = delete;
  X264BridgeLibrary& operator=(const X264BridgeLibrary&) = delete;

  // The real bridge, beside the test executable.
  static std::string RealBridgePath() { return ExecutableFolder() + kQVx264BridgeFileName; }

  static std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (size <= 0) return std::string();
    const std::string executable(path, static_cast<size_t>(size));
    // The + 1 keeps the slash, so a file name can be appended directly.
    return executable.substr(0, executable.rfind('/') + 1);
  }

  // Empty when the library and every entry point were found.
  const std::string& error() const { return error_; }
  void* handle() const { return handle_; }

  QVx264BridgeInitFn init = nullptr;
  QVx264BridgeAllocFn alloc = nullptr;
  QVx264BridgeFreeFn free = nullptr;
  QVx264BridgeSetPlaneBufferFn setPlaneBuffer = nullptr;
  QVx264BridgeGetPlaneAddrFn getPlaneAddr = nullptr;
  QVx264BridgeEncodeFrameFn encodeFrame = nullptr;
  QVx264BridgeMemMallocFn memMalloc = nullptr;
  QVx264BridgeMemFreeFn memFree = nullptr;

 private:
  template <typename Function>
  void Resolve(Function* function, const char* name) {
    *function = reinterpret_cast<Function>(dlsym(handle_, name));
    // Carries on after a failure, so that error() lists every missing name, as in "missing A,
    // missing B".
    if (!*function) error_ += std::string(error_.empty() ? "" : ", ") + "missing " + name;
  }

  void* handle_ = nullptr;
  std::string error_;
};

#endif  // TESTS_BRIDGES_QVX264BRIDGE_X264BRIDGELIBRARY_H_
