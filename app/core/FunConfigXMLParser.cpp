/*
 * Fills a Record from the XML's attributes while the buzz parser runs. Parse sets record_ and
 * state_, the parser calls the handler for each tag, and the handler passes the lower-cased local
 * name to OnStartElement or OnEndElement, so case and namespace prefixes do not matter. Only
 * elements inside the root are read, and unknown ones there are ignored.
 */
#include "app/core/FunConfigXMLParser.h"

#include <climits>

namespace {

const char kRoot[] = "qvfunconfig";
const char kFunctions[] = "functions";
const char kInternalVersion[] = "internalversion";
const char kVersion[] = "version";

// The attributes of "functions" and the flags they set.
const struct {
  const char* name;
  bool FunConfigXMLParser::Record::*flag;
} kFlagAttributes[] = {
    {"resolution", &FunConfigXMLParser::Record::bResolution},
    {"webpage", &FunConfigXMLParser::Record::bWebPage},
    {"defaultwebpage", &FunConfigXMLParser::Record::bDefaultWebPage},
    {"advance", &FunConfigXMLParser::Record::bAdvance},
    {"extendmode", &FunConfigXMLParser::Record::bExtendMode},
    {"zoomin", &FunConfigXMLParser::Record::bZoomIn},
    {"streammodeswitch", &FunConfigXMLParser::Record::bStreamModeSwitch},
    {"autoadj", &FunConfigXMLParser::Record::bAutoAdj},
};

// ASCII only: the names compared are all ASCII.
std::string LowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void FunConfigXMLParser::ParseHandler::StartElement(buzz::XmlParseContext* context,
                                                    const buzz::QName& name,
                                                    const std::vector<buzz::XmlAttr>& attrs) {
  owner_->OnStartElement(context, LowerCase(name.LocalPart()), attrs);
}

void FunConfigXMLParser::ParseHandler::EndElement(buzz::XmlParseContext*, const buzz::QName& name) {
  owner_->OnEndElement(LowerCase(name.LocalPart()));
}

FunConfigXMLParser::FunConfigXMLParser() : handler_(this), parser_(&handler_) {}

FunConfigXMLParser::~FunConfigXMLParser() = default;

bool FunConfigXMLParser::Parse(const char* text, size_t length, Record* record) {
  // The handlers write straight into the caller's record, which is set only for the duration of
  // this call. When the parse fails, the record may already be partly filled.
  record_ = record;
  state_ = kOutsideRoot;
  parser_.Reset();  // a parser serves one document
  const bool ok = parser_.Parse(text, length, true);
  record_ = nullptr;
  return ok;
}

// Skips blanks, takes one sign, then reads digits up to the first other character. "12ab" gives
// 12, while "true" has no digits and gives 0, so a flag written that way is off.
int FunConfigXMLParser::ReadInteger(const std::string& value) {
  size_t at = 0;
  while (at < value.size() && IsBlank(value[at])) ++at;
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
    negative = value[at] == '-';
    ++at;
  }
  long long magnitude = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    // Beyond int's range the value stays at its bound: a huge number is
    // still not zero.
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (value[at] - '0');
  }
  if (!negative) return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
  // INT_MIN is widened before it is negated, as its magnitude, 2147483648, does not fit in int.
  // That value itself is not above the bound and converts exactly.
  return magnitude > -static_cast<long long>(INT_MIN) ? INT_MIN : static_cast<int>(-magnitude);
}

void FunConfigXMLParser::OnStartElement(buzz::XmlParseContext* context, const std::string& name,
                                        const std::vector<buzz::XmlAttr>& attrs) {
  if (name == kRoot) {
    // Only the first attribute is looked at. The root's version goes to version_, not to the
    // record, whose Version comes from "internalversion".
    if (!attrs.empty() && LowerCase(attrs.front().name.LocalPart()) == kVersion) {
      version_ = attrs.front().value;
    }
    state_ = kInsideRoot;
    return;
  }
  // Refuses a document whose outermost element is another one, such as a bare "functions".
  if (state_ != kInsideRoot) {
    context->RaiseError("syntax error: <" + name + "> outside <" + kRoot + ">");
    return;
  }
  if (name == kFunctions) {
    ReadFunctions(attrs);
  } else if (name == kInternalVersion) {
    ReadInternalVersion(attrs);
  }
}

void FunConfigXMLParser::OnEndElement(const std::string& name) {
  if (name == kRoot) state_ = kOutsideRoot;
}

void FunConfigXMLParser::ReadFunctions(const std::vector<buzz::XmlAttr>& attrs) {
  for (const buzz::XmlAttr& attr : attrs) {
    const std::string name = LowerCase(attr.name.LocalPart());
    for (const auto& flag : kFlagAttributes) {
      // An attribute that is absent leaves its flag as the record had it, and one not in the table
      // is ignored. Any nonzero number, negative ones included, turns the flag on.
      if (name == flag.name) record_->*flag.flag = ReadInteger(attr.value) != 0;
    }
  }
}

void FunConfigXMLParser::ReadInternalVersion(const std::vector<buzz::XmlAttr>& attrs) {
  // The version counts only as the first attribute; behind another one it is not taken and Version
  // stays as it was.
  if (!attrs.empty() && LowerCase(attrs.front().name.LocalPart()) == kVersion) {
    record_->Version = attrs.front().value;
  }
}
