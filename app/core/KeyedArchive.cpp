/*
 * Converts between ArchivedValue trees and binary property lists in the keyed-archive layout,
 * where objects sit in a flat "$objects" array and refer to one another by UID, that is, by index.
 * Reading goes from file to bytes to a checked libplist tree, which Unarchiver then follows from
 * the root UID. Writing goes the other way: Archiver flattens the tree into "$objects", Encode
 * wraps it with the header keys, and WriteFile moves the finished bytes into place. Both
 * directions keep the same node and depth limits, and the first failure met in a graph is the one
 * reported.
 */
#include "app/core/KeyedArchive.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "app/core/BinaryPlistPrecheck.h"
#include "app/core/Utf8Text.h"

namespace {

const char kArchiverName[] = "NSKeyedArchiver";
constexpr uint64_t kArchiverVersion = 100000;
const char kNull[] = "$null";
const char kClassKey[] = "$class";
const char kClassNameKey[] = "$classname";
const char kClassesKey[] = "$classes";
const char kArrayItemsKey[] = "NS.objects";

// plist_t is itself a void pointer, so the holder owns a void and needs this deleter; freeing a
// node also frees the children attached to it.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
typedef std::unique_ptr<void, PlistFree> PlistHolder;

// Returns false in every case, so that a caller can record the reason and fail in one return
// statement; a null error drops the text.
bool SetError(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

bool IsType(plist_t node, plist_type type) {
  return node != nullptr && plist_get_node_type(node) == type;
}

std::string StringOf(plist_t node) {
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string(text, length) : std::string();
}

// Follows the UIDs of one archive's "$objects".
class Unarchiver {
 public:
  explicit Unarchiver(plist_t objects)
      : objects_(objects), count_(plist_array_get_size(objects)), in_progress_(count_, false) {}

  bool ReadReference(plist_t reference, size_t depth, ArchivedValue* out) {
    // Each reference followed counts, even to null or to an entry read before, because a shared
    // entry is decoded again for each use. That bounds graphs whose sharing multiplies: ten nested
    // arrays, each naming the next twice and the last naming a string twice, cost 2047 reads.
    if (++nodes_ > KeyedArchive::kMaxNodes) return Fail("the graph has too many nodes");
    if (depth > KeyedArchive::kMaxDepth) return Fail("the graph is nested too deeply");
    if (!IsType(reference, PLIST_UID)) {
      // Strings and data may also stand in place, as the archiver writes
      // bytes encoded under a key.
      return ReadScalar(reference, out);
    }
    uint64_t index = 0;
    plist_get_uid_val(reference, &index);
    if (index >= count_) return Fail("a UID is out of range");
    // Entry 0 is the "$null" string that Decode has checked for, so UID 0 reads as a null value
    // rather than as text.
    if (index == 0) {
      *out = ArchivedValue();
      return true;
    }
    // The bit is set only while the entry is on the path from the root, so an array listing UID 2
    // twice is fine, but an entry 2 that reaches UID 2 again below itself fails.
    if (in_progress_[index]) return Fail("the graph has a cycle");
    in_progress_[index] = true;
    const bool ok =
        ReadEntry(plist_array_get_item(objects_, static_cast<uint32_t>(index)), depth, out);
    in_progress_[index] = false;
    return ok;
  }

  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& reason) {
    // The first reason wins: the innermost failure is recorded first, and outer calls that fail
    // afterwards cannot replace it with a vaguer one.
    if (error_.empty()) error_ = reason;
    return false;
  }

  bool ReadScalar(plist_t node, ArchivedValue* out) {
    if (IsType(node, PLIST_STRING)) {
      std::string text = StringOf(node);
      if (!Utf8Text::IsValid(text)) return Fail("a string is not UTF-8");
      *out = ArchivedValue::String(std::move(text));
      return true;
    }
    if (IsType(node, PLIST_DATA)) {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const uint8_t* begin = reinterpret_cast<const uint8_t*>(bytes);
      *out = ArchivedValue::Data(bytes ? std::vector<uint8_t>(begin, begin + length)
                                       : std::vector<uint8_t>());
      return true;
    }
    return Fail("a value is of a kind the archive reader does not hold");
  }

  bool ReadEntry(plist_t entry, size_t depth, ArchivedValue* out) {
    if (!IsType(entry, PLIST_DICT)) return ReadScalar(entry, out);
    std::string class_name;
    if (!ReadClassName(entry, &class_name)) return false;
    if (ArchivedValue::IsArrayClass(class_name)) return ReadArray(entry, class_name, depth, out);
    return ReadObject(entry, class_name, depth, out);
  }

  // The class is a UID too, naming a dictionary that holds "$classname". UID 0 needs no case of
  // its own: it leads to the "$null" string, which is no dictionary, so the lookup fails below.
  bool ReadClassName(plist_t entry, std::string* class_name) {
    plist_t reference = plist_dict_get_item(entry, kClassKey);
    if (!IsType(reference, PLIST_UID)) return Fail("an object has no \"$class\" UID");
    uint64_t index = 0;
    plist_get_uid_val(reference, &index);
    if (index >= count_) return Fail("a UID is out of range");
    plist_t description = plist_array_get_item(objects_, static_cast<uint32_t>(index));
    plist_t name =
        IsType(description, PLIST_DICT) ? plist_dict_get_item(description, kClassNameKey) : nullptr;
    if (!IsType(name, PLIST_STRING)) return Fail("a class has no \"$classname\"");
    *class_name = StringOf(name);
    if (!Utf8Text::IsValid(*class_name)) return Fail("a class name is not UTF-8");
    return true;
  }

  bool ReadArray(plist_t entry, const std::string& class_name, size_t depth, ArchivedValue* out) {
    plist_t references = plist_dict_get_item(entry, kArrayItemsKey);
    if (!IsType(references, PLIST_ARRAY)) return Fail("an array has no \"NS.objects\"");
    std::vector<ArchivedValue> items(plist_array_get_size(references));
    for (uint32_t i = 0; i < items.size(); ++i) {
      if (!ReadReference(plist_array_get_item(references, i), depth + 1, &items[i])) return false;
    }
    *out = ArchivedValue::Array(std::move(items), class_name);
    return true;
  }

  bool ReadObject(plist_t entry, const std::string& class_name, size_t depth, ArchivedValue* out) {
    std::map<std::string, ArchivedValue> keys;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(entry, &iter);
    bool ok = iter != nullptr;
    while (ok) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(entry, iter, &key, &value);
      // libplist signals the end of the dictionary with a null key. A key it does return is the
      // caller's to free, while the value stays owned by the dictionary.
      if (key == nullptr) break;
      const std::string name(key);
      free(key);
      if (name == kClassKey) continue;
      ok = Utf8Text::IsValid(name) ? ReadReference(value, depth + 1, &keys[name])
                                   : Fail("a key is not UTF-8");
    }
    free(iter);
    // Reached after a nested failure too, where Fail keeps the more exact reason already recorded;
    // this text shows only when the iterator could not be made.
    if (!ok) return Fail("an object cannot be read");
    *out = ArchivedValue::Object(class_name, std::move(keys));
    return true;
  }

  plist_t objects_;
  uint64_t count_;
  std::vector<bool> in_progress_;
  size_t nodes_ = 0;
  std::string error_;
};

// Builds "$objects" for one graph; each class is written once.
class Archiver {
 public:
  // Puts "$null" at index 0, which is why UID 0 can stand for null and the first entry added gets
  // UID 1.
  Archiver() : objects_(plist_new_array()) {
    plist_array_append_item(Objects(), plist_new_string(kNull));
  }

  // Within the reader's bounds, so that whatever is written reads back.
  bool Add(const ArchivedValue& value, uint64_t* uid, size_t depth = 0) {
    if (++nodes_ > KeyedArchive::kMaxNodes) return Fail("the graph has too many nodes");
    if (depth > KeyedArchive::kMaxDepth) return Fail("the graph is nested too deeply");
    switch (value.kind()) {
      case ArchivedValue::Kind::kNull:
        *uid = 0;
        return true;
      case ArchivedValue::Kind::kString:
        if (!IsText(value.text())) return Fail("a string holds a NUL or is not UTF-8");
        return Append(plist_new_string(value.text().c_str()), uid);
      case ArchivedValue::Kind::kData:
        return Append(plist_new_data(reinterpret_cast<const char*>(value.bytes().data()),
                                     value.bytes().size()),
                      uid);
      case ArchivedValue::Kind::kArray:
        return AddArray(value, uid, depth);
      case ArchivedValue::Kind::kObject:
        return AddObject(value, uid, depth);
    }
    return Fail("a value of no known kind");
  }

  // Hands "$objects" over.
  plist_t Release() { return objects_.release(); }
  const std::string& error() const { return error_; }

 private:
  plist_t Objects() { return objects_.get(); }

  bool Fail(const std::string& reason) {
    if (error_.empty()) error_ = reason;
    return false;
  }

  // libplist writes texts beyond ASCII as UTF-16 and drops what is not
  // UTF-8, so such texts would not read back as they were.
  static bool IsText(const std::string& text) {
    // plist_new_string takes a C string, so a text with a NUL inside would be cut there.
    return text.find('\0') == std::string::npos && Utf8Text::IsValid(text);
  }

  bool Append(plist_t node, uint64_t* uid) {
    *uid = plist_array_get_size(Objects());
    plist_array_append_item(Objects(), node);
    return true;
  }

  // The entry's place is taken before its members are added, so that the
  // root is UID 1 as the platform's archiver writes it.
  uint64_t Reserve() {
    uint64_t uid = 0;
    Append(plist_new_string(kNull), &uid);
    return uid;
  }

  // Order of places for an array holding one object with one string member: the array takes 1, the
  // object 2, the string 3, then the object's class 4 and the array's class 5, because a class is
  // added once the members are done.
  bool AddArray(const ArchivedValue& value, uint64_t* uid, size_t depth) {
    // The reader chooses between ReadArray and ReadObject by class name alone, so a mismatched
    // class would not read back as the same kind; AddObject makes the opposite test.
    if (!ArchivedValue::IsArrayClass(value.class_name())) {
      return Fail("an array's class is not an array class");
    }
    *uid = Reserve();
    PlistHolder references(plist_new_array());
    for (const ArchivedValue& item : value.items()) {
      uint64_t item_uid = 0;
      if (!Add(item, &item_uid, depth + 1)) return false;
      plist_array_append_item(references.get(), plist_new_uid(item_uid));
    }
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, kArrayItemsKey, references.release());
    plist_dict_set_item(entry, kClassKey, plist_new_uid(ClassUid(value.class_name())));
    plist_array_set_item(Objects(), entry, static_cast<uint32_t>(*uid));
    return true;
  }

  bool AddObject(const ArchivedValue& value, uint64_t* uid, size_t depth) {
    const std::string& class_name = value.class_name();
    if (class_name.empty() || !IsText(class_name)) return Fail("an object has no class name");
    if (ArchivedValue::IsArrayClass(class_name)) return Fail("an object has an array class");
    *uid = Reserve();
    PlistHolder entry(plist_new_dict());
    for (const auto& key : value.keys()) {
      // A member under "$class" would collide with the class reference set after the loop.
      if (key.first == kClassKey || !IsText(key.first))
        return Fail("an object's key is not writable");
      uint64_t member_uid = 0;
      if (!Add(key.second, &member_uid, depth + 1)) return false;
      plist_dict_set_item(entry.get(), key.first.c_str(), plist_new_uid(member_uid));
    }
    plist_dict_set_item(entry.get(), kClassKey, plist_new_uid(ClassUid(class_name)));
    plist_array_set_item(Objects(), entry.release(), static_cast<uint32_t>(*uid));
    return true;
  }

  // Classes are remembered by name, so objects of one class share a description. The chain runs
  // from the class up to its base: a mutable array lists itself, the plain array class and then
  // NSObject.
  uint64_t ClassUid(const std::string& class_name) {
    auto found = classes_.find(class_name);
    if (found != classes_.end()) return found->second;
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(class_name.c_str()));
    if (class_name == ArchivedValue::kMutableArrayClass) {
      plist_array_append_item(chain, plist_new_string(ArchivedValue::kArrayClass));
    }
    plist_array_append_item(chain, plist_new_string("NSObject"));
    plist_t description = plist_new_dict();
    plist_dict_set_item(description, kClassesKey, chain);
    plist_dict_set_item(description, kClassNameKey, plist_new_string(class_name.c_str()));
    uint64_t uid = 0;
    Append(description, &uid);
    classes_[class_name] = uid;
    return uid;
  }

  PlistHolder objects_;
  std::map<std::string, uint64_t> classes_;
  size_t nodes_ = 0;
  std::string error_;
};

// Type and size are taken from the open descriptor, not the path, so both tests apply to the very
// file that is read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // Without blocking, so that a FIFO in the file's place cannot hold the
  // reader up; anything but a regular file is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SetError(error, "cannot open " + path + ": " + strerror(errno));
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!ok) {
    SetError(error, path + " is not a readable file");
  } else if (static_cast<uint64_t>(info.st_size) > KeyedArchive::kMaxFileBytes) {
    ok = SetError(error, path + " is too large for an archive");
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      if (got < 0 && errno == EINTR) continue;
      // A zero read before the expected size means the file shrank meanwhile, and counts as a
      // failure rather than as a shorter archive.
      if (got <= 0)
        ok = SetError(error, "cannot read " + path);
      else
        done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return ok;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // write reports no errno when it returns 0, so one is supplied for the caller's strerror.
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool KeyedArchive::Decode(const uint8_t* bytes, size_t size, ArchivedValue* root,
                          std::string* error) {
  if (bytes == nullptr || size < 8 || size > kMaxFileBytes ||
      !plist_is_binary(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size))) {
    return SetError(error, "not a binary property list");
  }
  // Runs before libplist parses the bytes, so whatever it refuses never reaches that parser.
  if (!BinaryPlistPrecheck::Check(bytes, size, error)) return false;
  plist_t parsed = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size), &parsed);
  // Owns the whole tree until return; the nodes looked up below are borrowed from it, and a failed
  // parse leaves null, which the dictionary test rejects.
  PlistHolder top(parsed);
  if (!IsType(parsed, PLIST_DICT)) return SetError(error, "not a property list of a dictionary");
  plist_t archiver = plist_dict_get_item(parsed, "$archiver");
  if (!IsType(archiver, PLIST_STRING) || StringOf(archiver) != kArchiverName) {
    return SetError(error, "not a keyed archive");
  }
  if (!IsType(plist_dict_get_item(parsed, "$version"), PLIST_UINT)) {
    return SetError(error, "the archive has no version");
  }
  plist_t objects = plist_dict_get_item(parsed, "$objects");
  if (!IsType(objects, PLIST_ARRAY) || plist_array_get_size(objects) == 0 ||
      !IsType(plist_array_get_item(objects, 0), PLIST_STRING) ||
      StringOf(plist_array_get_item(objects, 0)) != kNull) {
    return SetError(error, "the archive's objects do not start with \"$null\"");
  }
  plist_t top_entry = plist_dict_get_item(parsed, "$top");
  plist_t root_reference =
      IsType(top_entry, PLIST_DICT) ? plist_dict_get_item(top_entry, "root") : nullptr;
  if (!IsType(root_reference, PLIST_UID)) return SetError(error, "the archive has no root");
  Unarchiver unarchiver(objects);
  // Decoded into a local first, so the caller's root changes only on success.
  ArchivedValue value;
  if (!unarchiver.ReadReference(root_reference, 0, &value)) {
    return SetError(error, unarchiver.error());
  }
  *root = std::move(value);
  return true;
}

bool KeyedArchive::Encode(const ArchivedValue& root, std::vector<uint8_t>* bytes,
                          std::string* error) {
  Archiver archiver;
  uint64_t root_uid = 0;
  // A null root gets UID 0, which Decode reads back as null.
  if (!archiver.Add(root, &root_uid)) return SetError(error, archiver.error());
  PlistHolder top(plist_new_dict());
  plist_dict_set_item(top.get(), "$version", plist_new_uint(kArchiverVersion));
  plist_dict_set_item(top.get(), "$archiver", plist_new_string(kArchiverName));
  plist_t top_entry = plist_new_dict();
  plist_dict_set_item(top_entry, "root", plist_new_uid(root_uid));
  plist_dict_set_item(top.get(), "$top", top_entry);
  // Ownership passes from the archiver to top, so the array is freed once.
  plist_dict_set_item(top.get(), "$objects", archiver.Release());
  char* out = nullptr;
  uint32_t length = 0;
  plist_to_bin(top.get(), &out, &length);
  if (out == nullptr || length == 0) return SetError(error, "the property list cannot be written");
  bytes->assign(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + length);
  plist_to_bin_free(out);
  return true;
}

bool KeyedArchive::ReadFile(const std::string& path, ArchivedValue* root, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  return Decode(bytes.data(), bytes.size(), root, error);
}

bool KeyedArchive::WriteFile(const std::string& path, const ArchivedValue& root,
                             std::string* error) {
  std::vector<uint8_t> bytes;
  // Encoded before any file is opened, so a value that cannot be archived leaves the existing file
  // untouched.
  if (!Encode(root, &bytes, error)) return false;
  // Written beside the target so that rename stays within one file system and replaces the old
  // file in one step; a reader finds the old archive or the new one, not half of either.
  const std::string partial = path + ".partial";
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SetError(error, "cannot create " + partial + ": " + strerror(errno));
  std::string reason;
  // fsync comes before the rename, so the name does not move to data still unwritten. The reason
  // is captured at once, since close may change errno, and the first one is kept.
  if (!WriteAll(fd, bytes) || fsync(fd) != 0) reason = strerror(errno);
  if (close(fd) != 0 && reason.empty()) reason = strerror(errno);
  if (reason.empty() && rename(partial.c_str(), path.c_str()) != 0) reason = strerror(errno);
  if (reason.empty()) return true;
  unlink(partial.c_str());
  return SetError(error, "cannot write " + path + ": " + reason);
}
