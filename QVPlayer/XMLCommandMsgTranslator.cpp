/*
 * Writes commands and their returns as QVMsg XML and reads them back into a name, a typed value
 * map and a few flags. Both writing entry points go through Write, which builds an element tree,
 * prints it and hands over the bytes only if they fit. Both reading ones go through Read, which
 * runs an event parser whose handler forwards each tag to OnStartElement and OnEndElement; these
 * move state_ along and collect fields in members. Read and Write hold lock_ from start to end,
 * because the parser and those members serve one message at a time.
 */
#include "QVPlayer/XMLCommandMsgTranslator.h"

#include <locale.h>
#include <stdlib.h>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "base/xml/XmlChars.h"
#include "base/xml/XmlElement.h"

namespace {

using buzz::XmlAttr;
using buzz::XmlElement;

constexpr size_t kMaxTextBytes = Broker_MSG_Auth::HeaderType::kMaxPayloadBytes;

// Letter case is folded for ASCII only, so that no locale can change a name.
std::string AsciiLower(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string AsciiUpper(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// Drops any namespace prefix and folds case, so the names it is compared with must be written in
// lower case.
std::string NameOf(const buzz::QName& name) { return AsciiLower(name.LocalPart()); }

struct TypeName {
  QVObj::Type type;
  const char* name;
};

// Serves both directions: writing looks up a name by type, reading a type by its upper-cased name,
// so the names here must be upper case.
constexpr TypeName kTypeNames[] = {
    {QVObj::TYPE_INT32, "OT_S32"},  {QVObj::TYPE_UINT32, "OT_U32"},
    {QVObj::TYPE_INT64, "OT_S64"},  {QVObj::TYPE_UINT64, "OT_U64"},
    {QVObj::TYPE_FLOAT, "OT_F32"},  {QVObj::TYPE_DOUBLE, "OT_F64"},
    {QVObj::TYPE_STRING, "OT_STR"}, {QVObj::TYPE_BOOL, "OT_BLN"},
};

// Null for the kinds that travel without a type (nil, pointer).
const char* TypeNameOf(int32_t type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return nullptr;
}

// Leaves *type alone when the name is unknown, so a type that ReadEntry found earlier survives.
bool TypeOfName(const std::string& upper_name, QVObj::Type* type) {
  for (const TypeName& entry : kTypeNames) {
    if (upper_name == entry.name) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

// The numbers are read with the C library's conversions, but always in the
// "C" locale: under a locale whose decimal point is a comma, "3.5" would
// otherwise read as 3.
locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

// Numbers are read from the leading characters that fit; text without a number gives 0. Signed
// integers use base 10, unsigned ones base 0, where a prefix picks the base: "010" is 10 as OT_S32
// but 8 as OT_U32, and "0x10" is 0 as OT_S32 but 16 as OT_U32.
QVObj ValueOf(QVObj::Type type, const std::string& text) {
  const char* digits = text.c_str();
  const locale_t classic = ClassicLocale();
  switch (type) {
    case QVObj::TYPE_INT32:
      // Where long has 64 bits the cast keeps the low 32, so "4294967297" gives 1.
      return QVObj(static_cast<int32_t>(strtol_l(digits, nullptr, 10, classic)));
    case QVObj::TYPE_UINT32:
      return QVObj(static_cast<uint32_t>(strtoul_l(digits, nullptr, 0, classic)));
    case QVObj::TYPE_INT64:
      return QVObj(static_cast<int64_t>(strtoll_l(digits, nullptr, 10, classic)));
    case QVObj::TYPE_UINT64:
      return QVObj(static_cast<uint64_t>(strtoull_l(digits, nullptr, 0, classic)));
    case QVObj::TYPE_FLOAT:
      return QVObj(strtof_l(digits, nullptr, classic));
    case QVObj::TYPE_DOUBLE:
      return QVObj(strtod_l(digits, nullptr, classic));
    case QVObj::TYPE_BOOL:
      // Only "true", in any letter case, counts; "1" gives false.
      return QVObj(AsciiLower(text) == "true");
    default:
      return QVObj(text);
  }
}

}  // namespace

XMLCommandMsgTranslator::XMLCommandMsgTranslator()
    : handler_(this), parser_(&handler_), version_(kVersion) {
  // No command is longer than its header can announce.
  parser_.SetMaxInputBytes(kMaxTextBytes);
}

XMLCommandMsgTranslator::~XMLCommandMsgTranslator() = default;

// Copies under the lock, since a Read on another thread may be replacing version_.
std::string XMLCommandMsgTranslator::Version() const {
  talk_base::CritScope scope(&lock_);
  return version_;
}

int XMLCommandMsgTranslator::Serialize(Kind kind, const std::string& name,
                                       const QVObjMap& values, bool want_return,
                                       std::vector<uint8_t>* out) {
  return Write(kind, name, values, want_return, nullptr, out);
}

// For kReturn the user name and password go unused: Write puts them only on a command.
int XMLCommandMsgTranslator::SerializeAuthorized(Kind kind, const std::string& name,
                                                 const QVObjMap& values, bool want_return,
                                                 std::vector<uint8_t>* out,
                                                 const std::string& user_name,
                                                 const std::string& password) {
  const Credentials credentials{user_name, password};
  return Write(kind, name, values, want_return, &credentials, out);
}

// The kind is not looked at: commands and returns are both read, and their Argument or Return
// elements land in the same map.
bool XMLCommandMsgTranslator::Parse(Kind /*kind*/, const uint8_t* bytes, size_t length,
                                    std::string* name, QVObjMap* values, bool* want_return) {
  return Read(bytes, length, name, values, want_return, nullptr, nullptr);
}

bool XMLCommandMsgTranslator::ParseAuthorized(Kind /*kind*/, const uint8_t* bytes,
                                              size_t length, std::string* name,
                                              QVObjMap* values, bool* want_return,
                                              std::string* user_name, std::string* password) {
  if (user_name == nullptr || password == nullptr) return false;
  return Read(bytes, length, name, values, want_return, user_name, password);
}

// Texts that XML 1.0 cannot carry (most control characters, broken UTF-8)
// would be altered by the printer, so such a message is refused rather than
// sent changed.
int XMLCommandMsgTranslator::Write(Kind kind, const std::string& name, const QVObjMap& values,
                                   bool want_return, const Credentials* credentials,
                                   std::vector<uint8_t>* out) {
  talk_base::CritScope scope(&lock_);
  // Emptied first and filled only at the end, so each return of -1 leaves it empty.
  out->clear();
  if ((kind != kCommand && kind != kReturn) || !buzz::IsValidXmlText(name)) return -1;
  XmlElement root(buzz::QName("QVMsg"));
  root.SetAttr("version", kVersion);
  auto* command = new XmlElement(buzz::QName("Command"));
  root.AddElement(command);
  command->SetAttr("Name", name);
  if (kind == kCommand) {
    command->SetAttr("Return", want_return ? "true" : "false");
    if (credentials != nullptr) {
      if (!buzz::IsValidXmlText(credentials->user_name) ||
          !buzz::IsValidXmlText(credentials->password)) {
        return -1;
      }
      command->SetAttr("UserName", credentials->user_name);
      command->SetAttr("Password", credentials->password);
    }
  }
  // In a return message the values travel as Return elements, which are distinct from the Return
  // attribute that a command carries.
  const char* entry_name = kind == kCommand ? "Argument" : "Return";
  for (const auto& entry : values) {
    if (!AddEntry(command, entry_name, entry.first, entry.second)) return -1;
  }
  const std::string text = root.Str();
  // The header's length field has to be able to say how long it is.
  if (text.size() > kMaxTextBytes) return -1;
  out->assign(text.begin(), text.end());
  return static_cast<int>(out->size());
}

bool XMLCommandMsgTranslator::AddEntry(XmlElement* command, const char* element_name,
                                       const std::string& key, const QVObj& value) {
  if (!buzz::IsValidXmlText(key)) return false;
  auto* entry = new XmlElement(buzz::QName(element_name));
  command->AddElement(entry);
  entry->SetAttr("Name", key);
  const char* type_name = TypeNameOf(value.GetType());
  // A nil or pointer value is sent as a bare Name. ReadEntry stores nothing without a type, so the
  // key is absent from the map on the reading side.
  if (type_name == nullptr) return true;
  // The value's own text form, which prints numbers in the "C" locale.
  const std::string text = value.ToString();
  if (!buzz::IsValidXmlText(text)) return false;
  // Name and Type have to be set before Value, because ReadEntry uses what it has met by the time
  // it reaches Value.
  entry->SetAttr("Type", type_name);
  entry->SetAttr("Value", text);
  return true;
}

bool XMLCommandMsgTranslator::Read(const uint8_t* bytes, size_t length, std::string* name,
                                   QVObjMap* values, bool* want_return, std::string* user_name,
                                   std::string* password) {
  talk_base::CritScope scope(&lock_);
  if (name == nullptr || values == nullptr || want_return == nullptr) return false;
  // The outputs are cleared before the bytes are looked at. The name, flag and credentials are
  // copied out only after a successful parse, but entries go straight into the caller's map, so
  // after a false return it can hold those read before the error.
  name->clear();
  values->clear();
  *want_return = false;
  if (user_name != nullptr) user_name->clear();
  if (password != nullptr) password->clear();
  if (bytes == nullptr && length != 0) return false;

  // What the last message left behind is reset here, except version_, which keeps its value until
  // a message announces another.
  state_ = kOutsideMessage;
  values_ = values;
  name_.clear();
  want_return_ = false;
  user_name_.clear();
  password_.clear();
  parser_.Reset();
  const bool parsed = parser_.Parse(reinterpret_cast<const char*>(bytes), length, true);
  // The map belongs to the caller, so the pointer to it must not outlast the parse.
  values_ = nullptr;
  if (!parsed) return false;

  *name = name_;
  *want_return = want_return_;
  if (user_name != nullptr) *user_name = user_name_;
  if (password != nullptr) *password = password_;
  return true;
}

void XMLCommandMsgTranslator::ParseHandler::StartElement(buzz::XmlParseContext* context,
                                                         const buzz::QName& name,
                                                         const std::vector<XmlAttr>& attrs) {
  owner_->OnStartElement(context, name, attrs);
}

void XMLCommandMsgTranslator::ParseHandler::EndElement(buzz::XmlParseContext* /*context*/,
                                                       const buzz::QName& name) {
  owner_->OnEndElement(name);
}

// Checks the nesting through state_: QVMsg moves it to kInMessage, Command from there to
// kInCommand, and other elements are accepted only in kInCommand. An Argument directly under QVMsg
// therefore raises an error.
void XMLCommandMsgTranslator::OnStartElement(buzz::XmlParseContext* context,
                                             const buzz::QName& name,
                                             const std::vector<XmlAttr>& attrs) {
  const std::string element = NameOf(name);
  if (element == "qvmsg") {
    state_ = kInMessage;
    ReadMessageAttrs(attrs);
    return;
  }
  if (element == "command") {
    if (state_ != kInMessage) {
      context->RaiseError("Command element outside QVMsg");
      return;
    }
    state_ = kInCommand;
    ReadCommandAttrs(attrs);
    return;
  }
  if (state_ != kInCommand) {
    context->RaiseError("element outside Command");
    return;
  }
  // Other elements within a Command are skipped without an error and leave the state alone, so an
  // Argument nested inside one is still read.
  if (element == "argument" || element == "return") ReadEntry(attrs);
}

void XMLCommandMsgTranslator::OnEndElement(const buzz::QName& name) {
  const std::string element = NameOf(name);
  if (element == "qvmsg") {
    state_ = kOutsideMessage;
  } else if (element == "command") {
    // A further Command may follow in the same QVMsg; the attributes it carries replace the
    // earlier ones, and its entries join the same map.
    state_ = kInMessage;
  }
}

// Only the first attribute is looked at. The version is stored at once, so it stays even if the
// rest of the message fails to parse.
void XMLCommandMsgTranslator::ReadMessageAttrs(const std::vector<XmlAttr>& attrs) {
  if (!attrs.empty() && NameOf(attrs.front().name) == "version") {
    version_ = attrs.front().value;
  }
}

// Attributes may come in any order; one that is missing keeps the empty or false value that Read
// set.
void XMLCommandMsgTranslator::ReadCommandAttrs(const std::vector<XmlAttr>& attrs) {
  for (const XmlAttr& attr : attrs) {
    const std::string key = NameOf(attr.name);
    if (key == "name") {
      name_ = attr.value;
    } else if (key == "return") {
      want_return_ = AsciiLower(attr.value) == "true";
    } else if (key == "username") {
      user_name_ = attr.value;
    } else if (key == "password") {
      password_ = attr.value;
    }
  }
}

// Attributes count in their order: a value is converted by the type met
// before it, and a value before any known type is not stored, since there is
// no telling what it was meant to be.
void XMLCommandMsgTranslator::ReadEntry(const std::vector<XmlAttr>& attrs) {
  // Stays empty when no Name comes before Value, and the value is then stored under the empty key.
  std::string entry_name;
  bool typed = false;
  QVObj::Type type = QVObj::TYPE_NIL;
  for (const XmlAttr& attr : attrs) {
    const std::string key = NameOf(attr.name);
    if (key == "name") {
      entry_name = attr.value;
    } else if (key == "type") {
      // The lookup runs first and typed never falls back to false: after a known type, an unknown
      // one changes nothing. Type="ot_s32" followed by Value="7" stores the int32 7.
      typed = TypeOfName(AsciiUpper(attr.value), &type) || typed;
    } else if (key == "value" && typed) {
      (*values_)[entry_name] = ValueOf(type, attr.value);
    }
  }
}
