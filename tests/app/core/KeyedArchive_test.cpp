/*
 * Checks KeyedArchive in both directions, between graphs of ArchivedValue and bytes or files.
 * Sound graphs must come back equal, and graphs that could not be read back must be refused before
 * anything is written. For the reader, faulty input comes from three sources: archives assembled
 * node by node with libplist, good archives with single bytes changed or cut off, and files of the
 * wrong sort. A refusal is mostly checked by a word of its error text, so rewording those messages
 * can fail tests here.
 */
#include "app/core/KeyedArchive.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file tests vary only the id, which is how they tell which of several writes a file holds.
ArchivedValue AccountFile(const std::string& id) {
  return ArchivedValue::Array(
      {ArchivedValue::Object("GmailSetting", {{"MY_ID", ArchivedValue::String(id)}})});
}

TEST(KeyedArchive, GraphsSurviveEncodeAndDecode) {
  const ArchivedValue graphs[] = {
      AccountFile("someone@example.com"),
      ArchivedValue(),
      ArchivedValue::String("Grüße"),
      ArchivedValue::Data({0x00, 0xff, 0x10, 0x00}),
      ArchivedValue::Data({}),
      ArchivedValue::Array({}, ArchivedValue::kArrayClass),
      // Null members, nested arrays of both classes and one class used by
      // several objects.
      ArchivedValue::Array(
          {ArchivedValue(),
           ArchivedValue::Array({ArchivedValue::String("a")}, ArchivedValue::kArrayClass),
           ArchivedValue::Object("Point", {{"x", ArchivedValue::String("1")}}),
           ArchivedValue::Object("Point",
                                 {{"x", ArchivedValue()}, {"y", ArchivedValue::Data({7})}})}),
  };
  for (const ArchivedValue& graph : graphs) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(KeyedArchive::Encode(graph, &bytes, &error)) << error;
    // The null graph equals a default ArchivedValue, so the target starts as something else to
    // prove that Decode really stored a result.
    ArchivedValue read = ArchivedValue::String("untouched");
    ASSERT_TRUE(KeyedArchive::Decode(bytes.data(), bytes.size(), &read, &error)) << error;
    EXPECT_EQ(read, graph);
  }
}

TEST(KeyedArchive, GraphsThatCannotBeWrittenAreRefused) {
  const struct {
    const char* what;
    // Strings with a NUL are built with an explicit length, since construction from a plain
    // literal would stop at the NUL and leave a valid "a" or "k". The last case hides its fault,
    // an empty class name, two levels down, so checking the root alone is not enough.
    ArchivedValue graph;
  } cases[] = {
      {"NUL in a string", ArchivedValue::String(std::string("a\0b", 3))},
      {"NUL in a key", ArchivedValue::Object("C", {{std::string("k\0", 2), ArchivedValue()}})},
      {"array of another class", ArchivedValue::Array({}, "NSSet")},
      {"object without class", ArchivedValue::Object("")},
      {"object of an array class", ArchivedValue::Object("NSArray")},
      {"object with a $class key", ArchivedValue::Object("C", {{"$class", ArchivedValue()}})},
      {"string not UTF-8", ArchivedValue::String("caf\xe9")},
      {"key not UTF-8", ArchivedValue::Object("C", {{"k\xff", ArchivedValue()}})},
      {"class not UTF-8", ArchivedValue::Object("C\xff")},
      {"fault deep inside",
       ArchivedValue::Array({ArchivedValue::Object("C", {{"k", ArchivedValue::Object("")}})})},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(KeyedArchive::Encode(c.graph, &bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // A refused graph must leave no half-made output that a caller could write to disk by mistake.
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

// What is written must read back, so the writer keeps to the reader's
// bounds.
TEST(KeyedArchive, GraphsBeyondTheReadersBoundsAreNotWritten) {
  ArchivedValue deepest = ArchivedValue::String("leaf");
  // Each pass wraps the previous value in one more array, so the leaf ends up kMaxDepth levels
  // below the root. That is the deepest graph allowed; too_deep adds a single array and must fail,
  // which pins the bound from both sides.
  for (size_t level = 0; level < KeyedArchive::kMaxDepth; ++level) {
    deepest = ArchivedValue::Array({deepest});
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(KeyedArchive::Encode(deepest, &bytes));
  ArchivedValue read;
  ASSERT_TRUE(KeyedArchive::Decode(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read, deepest);
  const ArchivedValue too_deep = ArchivedValue::Array({deepest});
  // kMaxNodes strings plus the array around them make kMaxNodes + 1 values, one over the bound.
  // The strings are all equal, so repeated values have to count each time.
  const ArchivedValue too_many = ArchivedValue::Array(
      std::vector<ArchivedValue>(KeyedArchive::kMaxNodes, ArchivedValue::String("x")));
  for (const ArchivedValue* graph : {&too_deep, &too_many}) {
    std::vector<uint8_t> refused;
    std::string error;
    EXPECT_FALSE(KeyedArchive::Encode(*graph, &refused, &error));
    EXPECT_NE(error.find("graph"), std::string::npos) << error;
    EXPECT_TRUE(refused.empty());
  }
}

// Raw property lists, built here with libplist so that every shape fault
// can be made.
class RawArchive {
 public:
  // Puts the frame of a valid archive in place: the root refers to UID 1, and "$null" takes UID 0.
  // The first node a test adds therefore becomes the root, and until one is added the root points
  // past the end. Setting objects_ into top_ hands over its ownership, so freeing top_ in the
  // destructor releases the whole tree, and objects_ is only a shortcut into it.
  RawArchive() : top_(plist_new_dict()), objects_(plist_new_array()) {
    plist_dict_set_item(top_, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top_, "$version", plist_new_uint(100000));
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "root", plist_new_uid(1));
    plist_dict_set_item(top_, "$top", root);
    plist_dict_set_item(top_, "$objects", objects_);
    Add(plist_new_string("$null"));
  }
  ~RawArchive() { plist_free(top_); }
  RawArchive(const RawArchive&) = delete;
  RawArchive& operator=(const RawArchive&) = delete;

  plist_t top() { return top_; }
  plist_t objects() { return objects_; }
  // Takes ownership of the node and returns its UID, which is its index in $objects: with only
  // "$null" present, the next node gets 2 - 1 = 1. Tests refer to later nodes by UIDs worked out
  // in advance, so the order of the Add calls is part of each case.
  uint64_t Add(plist_t node) {
    plist_array_append_item(objects_, node);
    return plist_array_get_size(objects_) - 1;
  }
  uint64_t AddClass(const char* name) {
    // Lists the class itself first and NSObject last in "$classes", the shape the reader expects
    // of a class description.
    plist_t description = plist_new_dict();
    plist_dict_set_item(description, "$classname", plist_new_string(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(name));
    plist_array_append_item(chain, plist_new_string("NSObject"));
    plist_dict_set_item(description, "$classes", chain);
    return Add(description);
  }
  // An array entry whose items are the given UIDs.
  static plist_t ArrayEntry(uint64_t class_uid, const std::vector<uint64_t>& items) {
    plist_t entry = plist_new_dict();
    plist_t references = plist_new_array();
    // UIDs are not checked here, so a test can point at an entry that is added later or at none at
    // all.
    for (uint64_t item : items) plist_array_append_item(references, plist_new_uid(item));
    plist_dict_set_item(entry, "NS.objects", references);
    plist_dict_set_item(entry, "$class", plist_new_uid(class_uid));
    return entry;
  }
  std::vector<uint8_t> Bytes() {
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(top_, &out, &length);
    // Copied so that the buffer allocated by libplist can be freed here and the caller owns a
    // plain vector.
    std::vector<uint8_t> bytes(out, out + length);
    plist_to_bin_free(out);
    return bytes;
  }

 private:
  plist_t top_;
  plist_t objects_;
};

// Root (UID 1) is an NSMutableArray of one object whose "k" refers to
// `member`; `member` is placed at UID 4 unless it replaces something.
void ArrayHoldingObject(RawArchive& raw, plist_t member) {
  // The UIDs 2 to 5 are used before their entries exist, so these five additions must start on a
  // fresh RawArchive and keep their order. Cases that break one thing rely on the places too, such
  // as index 3 for the object.
  raw.Add(RawArchive::ArrayEntry(2, {3}));  // 1
  raw.AddClass("NSMutableArray");           // 2
  plist_t object = plist_new_dict();        // 3
  plist_dict_set_item(object, "$class", plist_new_uid(5));
  plist_dict_set_item(object, "k", plist_new_uid(4));
  raw.Add(object);
  raw.Add(member);        // 4
  raw.AddClass("Thing");  // 5
}

TEST(KeyedArchive, RefusesMalformedArchivesCleanly) {
  const struct {
    const char* what;
    const char* reason;  // a part of the error; null for the case that reads
    std::function<void(RawArchive&)> build;
  } cases[] = {
      {"the well-formed base case", nullptr,
       [](RawArchive& raw) { ArrayHoldingObject(raw, plist_new_string("v")); }},
      {"cycle through an array", "cycle",
       [](RawArchive& raw) {
         // Entry 1 holds entry 3 and entry 3 holds entry 1 again; both share the class at UID 2,
         // which must not itself be mistaken for a cycle.
         raw.Add(RawArchive::ArrayEntry(2, {3}));
         raw.AddClass("NSMutableArray");
         raw.Add(RawArchive::ArrayEntry(2, {1}));
       }},
      {"object refers to itself", "cycle",
       [](RawArchive& raw) {
         plist_t object = plist_new_dict();
         plist_dict_set_item(object, "$class", plist_new_uid(2));
         plist_dict_set_item(object, "self", plist_new_uid(1));
         raw.Add(object);
         raw.AddClass("Thing");
       }},
      {"root UID out of range", "out of range", [](RawArchive&) {}},
      {"item UID out of range", "out of range",
       [](RawArchive& raw) {
         raw.Add(RawArchive::ArrayEntry(2, {99}));
         raw.AddClass("NSArray");
       }},
      {"class UID out of range", "out of range",
       [](RawArchive& raw) { raw.Add(RawArchive::ArrayEntry(77, {})); }},
      {"class UID names no class", "$classname",
       [](RawArchive& raw) {
         // The array is sound, but UID 2 is the bare string "NSArray" where a description with
         // "$classname" is needed.
         raw.Add(RawArchive::ArrayEntry(2, {}));
         raw.Add(plist_new_string("NSArray"));
       }},
      {"object without $class", "$class",
       [](RawArchive& raw) {
         plist_t object = plist_new_dict();
         plist_dict_set_item(object, "k", plist_new_uid(0));
         raw.Add(object);
       }},
      {"array without NS.objects", "NS.objects",
       [](RawArchive& raw) {
         plist_t entry = plist_new_dict();
         plist_dict_set_item(entry, "$class", plist_new_uid(2));
         raw.Add(entry);
         raw.AddClass("NSArray");
       }},
      {"a number in the graph", "kind",
       [](RawArchive& raw) { ArrayHoldingObject(raw, plist_new_uint(5)); }},
      {"a boolean inline", "kind",
       [](RawArchive& raw) {
         ArrayHoldingObject(raw, plist_new_string("v"));
         // Replaces the reference to UID 4 by a value placed directly in the object at index 3.
         // The string stays in the list unused, so the only fault is that "k" is no longer a UID.
         plist_dict_set_item(plist_array_get_item(raw.objects(), 3), "k", plist_new_bool(1));
       }},
      {"$objects[0] is not $null", "$null",
       [](RawArchive& raw) {
         ArrayHoldingObject(raw, plist_new_string("v"));
         plist_array_set_item(raw.objects(), plist_new_string("null"), 0);
       }},
      {"another archiver", "not a keyed archive",
       [](RawArchive& raw) {
         ArrayHoldingObject(raw, plist_new_string("v"));
         plist_dict_set_item(raw.top(), "$archiver", plist_new_string("SomethingElse"));
       }},
      {"no version", "version",
       [](RawArchive& raw) {
         ArrayHoldingObject(raw, plist_new_string("v"));
         plist_dict_remove_item(raw.top(), "$version");
       }},
      {"root is not a UID", "no root",
       [](RawArchive& raw) {
         ArrayHoldingObject(raw, plist_new_string("v"));
         plist_dict_set_item(plist_dict_get_item(raw.top(), "$top"), "root", plist_new_uint(1));
       }},
      {"no $top", "no root",
       [](RawArchive& raw) {
         ArrayHoldingObject(raw, plist_new_string("v"));
         plist_dict_remove_item(raw.top(), "$top");
       }},
      {"nested deeper than the bound", "deeply",
       [](RawArchive& raw) {
         // Entries 1 to count each hold the next, and the last is empty, so it lies kMaxDepth + 1
         // levels below the root, one too deep. The class takes the UID after them, count + 1.
         const uint64_t count = KeyedArchive::kMaxDepth + 2;
         const uint64_t class_uid = count + 1;
         for (uint64_t uid = 1; uid <= count; ++uid) {
           raw.Add(RawArchive::ArrayEntry(
               class_uid, uid < count ? std::vector<uint64_t>{uid + 1} : std::vector<uint64_t>{}));
         }
         raw.AddClass("NSArray");
       }},
      {"shared nodes beyond the work bound", "too many nodes",
       [](RawArchive& raw) {
         // Each level refers twice to the next: 2^40 paths in 41 entries.
         const uint64_t levels = 40;
         // Arrays fill UIDs 1 to 40, the leaf is 41 and the class 42. Nothing here is a cycle and
         // the depth is small next to the number of paths, so only a limit on nodes visited, not
         // on entries stored, ends the decoding in reasonable time.
         const uint64_t class_uid = levels + 2;
         for (uint64_t uid = 1; uid <= levels; ++uid) {
           raw.Add(RawArchive::ArrayEntry(class_uid, {uid + 1, uid + 1}));
         }
         raw.Add(plist_new_string("leaf"));
         raw.AddClass("NSArray");
       }},
  };
  for (const auto& c : cases) {
    // A new archive for each case, because the builders count on UID 1 being free.
    RawArchive raw;
    c.build(raw);
    const std::vector<uint8_t> bytes = raw.Bytes();
    ArchivedValue read = ArchivedValue::String("untouched");
    std::string error;
    const bool ok = KeyedArchive::Decode(bytes.data(), bytes.size(), &read, &error);
    // The base case shows that ArrayHoldingObject makes a readable archive. Without it, the cases
    // that add one fault to that archive could be refused for a mistake in the builder.
    if (c.reason == nullptr) {
      ASSERT_TRUE(ok) << error;
      ASSERT_EQ(read.items().size(), 1u);
      EXPECT_EQ(read.items()[0].class_name(), "Thing");
      EXPECT_EQ(read.items()[0].Find("k")->text(), "v");
      continue;
    }
    EXPECT_FALSE(ok) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    // A failed Decode leaves the caller's value as it was, so callers may keep an old value across
    // a failure.
    EXPECT_EQ(read, ArchivedValue::String("untouched")) << c.what;
  }
}

// Binary property lists store ASCII strings byte for byte, so a file can
// hold bytes above 0x7f, or a NUL, in a string that claims to be ASCII. A
// NUL in a dictionary key would make libplist abort the process.
TEST(KeyedArchive, RefusesTextsThatAreNotUtf8OrHoldANul) {
  // The three texts differ so that each can be found and damaged alone: a class name, a key and a
  // string value.
  const ArchivedValue graph = ArchivedValue::Array(
      {ArchivedValue::Object("ClassQ", {{"KeyQ", ArchivedValue::String("ValueQ")}})});
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(KeyedArchive::Encode(graph, &bytes));
  const struct {
    std::string marker;
    uint8_t byte;
    const char* reason;
  } cases[] = {
      {"ClassQ", 0xff, "UTF-8"}, {"KeyQ", 0xff, "UTF-8"}, {"ValueQ", 0xff, "UTF-8"},
      {"ClassQ", 0x00, "NUL"},   {"KeyQ", 0x00, "NUL"},   {"ValueQ", 0x00, "NUL"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> patched = bytes;
    // Only the last byte is replaced, for example "KeyQ" becomes "Key" and 0xff. The length stays
    // the same, so the offsets in the file still hold and the text is the only fault.
    auto at = std::search(patched.begin(), patched.end(), c.marker.begin(), c.marker.end());
    ASSERT_NE(at, patched.end()) << c.marker;
    *(at + c.marker.size() - 1) = c.byte;
    ArchivedValue read;
    std::string error;
    EXPECT_FALSE(KeyedArchive::Decode(patched.data(), patched.size(), &read, &error)) << c.marker;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.marker << ": " << error;
  }
}

TEST(KeyedArchive, RefusesBytesThatAreNoArchive) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(KeyedArchive::Encode(AccountFile("me"), &good));
  std::vector<uint8_t> flipped = good;
  // The last eight bytes give the position of the offset table, so the ninth from the end is the
  // low byte of the root object's index. Flipping all its bits turns an index of 0 into 255, far
  // beyond the few objects of this archive.
  flipped[flipped.size() - 9] ^= 0xff;  // inside the trailer's offsets
  const std::string xml_plist = "<?xml version=\"1.0\"?><plist><dict/></plist>";
  // The first input is empty, so data() may be a null pointer with a length of 0. The two cut
  // copies lose half the file and a single byte; either way the trailer no longer lies where the
  // reader looks, at the end.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {'b', 'p', 'l', 'i', 's', 't'},
      std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
      std::vector<uint8_t>(good.begin(), good.end() - 1),
      flipped,
      std::vector<uint8_t>(xml_plist.begin(), xml_plist.end()),
  };
  for (const auto& input : inputs) {
    ArchivedValue read;
    EXPECT_FALSE(KeyedArchive::Decode(input.data(), input.size(), &read))
        << "input of " << input.size() << " bytes";
  }
}

class KeyedArchiveFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keyedarchive-XXXXXX";
    // A failure here ends SetUp, and the test body is then skipped, so no test writes outside its
    // own folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(KeyedArchiveFiles, WritesReadsAndReportsFailures) {
  const std::string path = (folder_ / "account.dat").string();
  std::string error;
  ASSERT_TRUE(KeyedArchive::WriteFile(path, AccountFile("first"), &error)) << error;
  // A second write to the same path must replace the first, not fail because the file exists.
  ASSERT_TRUE(KeyedArchive::WriteFile(path, AccountFile("second"), &error)) << error;
  ArchivedValue read;
  ASSERT_TRUE(KeyedArchive::ReadFile(path, &read, &error)) << error;
  EXPECT_EQ(read, AccountFile("second"));
  // After a successful write, no file with the ".partial" suffix may remain beside the target.
  EXPECT_FALSE(fs::exists(path + ".partial"));

  // WriteFile does not create folders, and its error has to name the path so that the user can see
  // which one is missing.
  EXPECT_FALSE(
      KeyedArchive::WriteFile((folder_ / "missing" / "a.dat").string(), AccountFile("x"), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // A graph that cannot be written leaves the old file as it was.
  EXPECT_FALSE(KeyedArchive::WriteFile(path, ArchivedValue::Object(""), &error));
  ASSERT_TRUE(KeyedArchive::ReadFile(path, &read, &error)) << error;
  EXPECT_EQ(read, AccountFile("second"));

  EXPECT_FALSE(KeyedArchive::ReadFile((folder_ / "absent.dat").string(), &read, &error));
  EXPECT_FALSE(KeyedArchive::ReadFile(folder_.string(), &read, &error));
  // A FIFO is refused at once, not waited on.
  ASSERT_EQ(mkfifo((folder_ / "fifo.dat").c_str(), 0600), 0);
  // An ordinary open for reading would wait here for a writer that never comes, and the test would
  // hang.
  EXPECT_FALSE(KeyedArchive::ReadFile((folder_ / "fifo.dat").string(), &read, &error));
  std::ofstream(folder_ / "text.dat") << "not an archive";
  EXPECT_FALSE(KeyedArchive::ReadFile((folder_ / "text.dat").string(), &read, &error));
  // Four failed reads used the same target: an absent file, a folder, a FIFO and plain text. None
  // of them may have changed it.
  EXPECT_EQ(read, AccountFile("second"));
}

}  // namespace
