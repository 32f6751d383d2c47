// featureset --key K --xml in.xml --out FeatureSet.dat
//
// Writes the feature-set file: a keyed archive whose root array holds one
// FunConfigReader with the XML text enciphered under "XMLContent". The file
// is written only when the application will read it back: the key is nine
// letters and seven digits, the text deciphers to itself and parses as a
// feature set. The key is never printed.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/core/FeatureSetCipher.h"
#include "app/core/FunConfigReader.h"
#include "app/core/KeyedArchive.h"
#include "base/xml/XmlConstants.h"

namespace {

// Turns an XML file into an enciphered feature-set archive, or refuses with a message and an exit
// status. main parses the options and hands them to Run, which checks the key, reads the text,
// enciphers it, deciphers the result again and parses it before anything is written. The order
// matters: the output file is touched only in the last step, so an earlier refusal leaves it as it
// was. Status 2 means the command line or key is wrong, 1 that reading, checking or writing
// failed.
constexpr int kWritten = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Arguments {
  std::string key;
  std::string xml_path;
  std::string out_path;
};

int Usage() {
  std::fprintf(stderr, "usage: featureset --key KEY --xml IN.xml --out FeatureSet.dat\n");
  return kUsage;
}

// Options come in name and value pairs in any order, and all three are required. A name without a
// value ends the parse: after "--key K --xml" the index is 3 and argc is 4, so it returns false.
bool ParseArguments(int argc, char** argv, Arguments* arguments) {
  bool key = false, xml = false, out = false;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string name = argv[i];
    std::string* value = nullptr;
    bool* seen = nullptr;
    if (name == "--key") {
      value = &arguments->key;
      seen = &key;
    } else if (name == "--xml") {
      value = &arguments->xml_path;
      seen = &xml;
    } else if (name == "--out") {
      value = &arguments->out_path;
      seen = &out;
    } else {
      return false;
    }
    // A repeated option is refused instead of letting the later value win.
    if (*seen) return false;
    *seen = true;
    *value = argv[i + 1];
  }
  return key && xml && out;
}

// Binary mode keeps the bytes exactly as they are, which the later comparison and the NUL check
// depend on. An empty file counts as read and is left to the later checks.
bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Builds text such as "webpage=1 zoomin=0 internalversion=2.1" from a reader that has already
// parsed its text. The featureset test searches the output for "extendmode=1", so the names and
// the form are relied upon.
std::string FlagsLine(const FunConfigReader& r) {
  const struct {
    const char* name;
    bool on;
  } flags[] = {{"resolution", r.bResolution()},
               {"webpage", r.bWebPage()},
               {"defaultwebpage", r.bDefaultWebPage()},
               {"advance", r.bAdvance()},
               {"extendmode", r.bExtendMode()},
               {"zoomin", r.bZoomIn()},
               {"streammodeswitch", r.bStreamModeSwitch()},
               {"autoadj", r.bAutoAdj()}};
  std::string line;
  for (const auto& flag : flags) {
    line += std::string(flag.name) + "=" + (flag.on ? "1" : "0") + " ";
  }
  return line + "internalversion=" + r.Version();
}

int Run(const Arguments& arguments) {
  // The key is checked before any file is opened, and the message states the rule without
  // repeating the key.
  if (!FeatureSetCipher::IsWellFormedKey(arguments.key)) {
    std::fprintf(stderr,
                 "featureset: the key must be nine ASCII letters followed by seven digits\n");
    return kUsage;
  }
  std::string xml;
  if (!ReadText(arguments.xml_path, &xml)) {
    std::fprintf(stderr, "featureset: cannot read %s\n", arguments.xml_path.c_str());
    return kFailed;
  }
  // The limit is the XML parser's own default, and a text of exactly that size still passes.
  if (xml.size() > buzz::kDefaultMaxXmlInputBytes) {
    std::fprintf(stderr, "featureset: %s is too large\n", arguments.xml_path.c_str());
    return kFailed;
  }
  FunConfigReader reader;
  reader.setXMLContent(xml);
  ArchivedValue archived;
  if (!reader.EncodeWithCoder(arguments.key, &archived)) {
    std::fprintf(stderr, "featureset: %s holds a NUL and cannot be enciphered\n",
                 arguments.xml_path.c_str());
    return kFailed;
  }
  // Reads the archived value back with the same key, as a loading program would. Text that does
  // not survive the round trip unchanged, such as a lone 0xe9 byte from ISO-8859-1, is refused
  // here.
  FunConfigReader check = FunConfigReader::InitWithCoder(archived, arguments.key);
  if (check.XMLContent() != reader.XMLContent()) {
    std::fprintf(stderr, "featureset: %s is not UTF-8 text, which the application refuses\n",
                 arguments.xml_path.c_str());
    return kFailed;
  }
  // Parsing also fills in the flags and version that FlagsLine prints, so it has to run on check
  // before the final line.
  if (!check.ParseConfig()) {
    std::fprintf(stderr,
                 "featureset: %s is not a feature set (the application shows "
                 "\"XML format error\")\n",
                 arguments.xml_path.c_str());
    return kFailed;
  }
  std::string error;
  // The array with a single element is the root that readers of the file expect.
  if (!KeyedArchive::WriteFile(arguments.out_path, ArchivedValue::Array({archived}), &error)) {
    std::fprintf(stderr, "featureset: %s\n", error.c_str());
    return kFailed;
  }
  // The summary comes from the deciphered copy, so it shows what was stored in the file and not
  // merely what was read in.
  std::printf("%s: %s\n", arguments.out_path.c_str(), FlagsLine(check).c_str());
  return kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ParseArguments(argc, argv, &arguments)) return Usage();
  return Run(arguments);
}
