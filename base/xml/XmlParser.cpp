#include "base/xml/XmlParser.h"

// The library has the entity-expansion bound (checked when configuring);
// its header declares it only under the macro expat itself was built with.
#if defined(QV_EXPAT_HAS_ENTITY_BOUND) && !defined(XML_DTD)
#define XML_DTD 1
#endif
#include <expat.h>

#include <climits>
#include <vector>

#include "base/xml/XmlChars.h"
#include "base/xml/XmlParseHandler.h"

namespace buzz {
namespace {

// Separates the namespace URI from the local part in the names expat hands
// over. U+0001 cannot occur in an XML 1.0 document, not even as a reference,
// so it never collides with a URI or a name.
constexpr char kNamespaceSeparator = '\x01';

#ifdef QV_EXPAT_HAS_ENTITY_BOUND
// Entity expansion may grow the document at most tenfold once 1 MiB of
// output has been produced; our documents use no entities of their own.
constexpr float kMaxEntityAmplification = 10.0f;
constexpr unsigned long long kEntityCheckThreshold = 1024 * 1024;
#endif

// Expat's limit per call is an int.
constexpr size_t kMaxFeedBytes = INT_MAX;

QName SplitExpatName(const char* name) {
  const std::string text(name);
  const size_t separator = text.find(kNamespaceSeparator);
  if (separator == std::string::npos) {
    return QName(text);
  }
  return QName(text.substr(0, separator), text.substr(separator + 1));
}

}  // namespace

XmlParser::XmlParser(XmlParseHandler* handler) : handler_(handler) { CreateExpat(); }

XmlParser::~XmlParser() { XML_ParserFree(expat_); }

void XmlParser::CreateExpat() {
  expat_ = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  XML_SetUserData(expat_, this);
  XML_SetElementHandler(expat_, &XmlParser::OnStartElement, &XmlParser::OnEndElement);
  XML_SetCharacterDataHandler(expat_, &XmlParser::OnCharacterData);
#ifdef QV_EXPAT_HAS_ENTITY_BOUND
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(expat_, kMaxEntityAmplification);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(expat_, kEntityCheckThreshold);
#else
  // Without expat's expansion accounting entities cannot be bounded, so no
  // document may declare any.
  XML_SetStartDoctypeDeclHandler(expat_, &XmlParser::OnStartDoctype);
#endif
}

void XmlParser::Reset() {
  XML_ParserFree(expat_);
  CreateExpat();
  bytes_read_ = 0;
  depth_ = 0;
  failed_ = false;
  error_ = XmlParseError();
}

bool XmlParser::Parse(const char* data, size_t length, bool is_final) {
  if (failed_) {
    return false;
  }
  if (bytes_read_ > max_input_bytes_ || length > max_input_bytes_ - bytes_read_) {
    Fail("document larger than " + std::to_string(max_input_bytes_) + " bytes", 0, 0);
    handler_->Error(this, error_);
    return false;
  }
  bytes_read_ += length;
  if (!Feed(data, length, is_final)) {
    if (!failed_) {
      Fail(XML_ErrorString(XML_GetErrorCode(expat_)), CurrentLine(), CurrentColumn());
    }
    handler_->Error(this, error_);
    return false;
  }
  return true;
}

bool XmlParser::Feed(const char* data, size_t length, bool is_final) {
  do {
    const size_t piece = length < kMaxFeedBytes ? length : kMaxFeedBytes;
    const bool last = piece == length;
    if (XML_Parse(expat_, data, static_cast<int>(piece), last && is_final) != XML_STATUS_OK) {
      return false;
    }
    data += piece;
    length -= piece;
  } while (length > 0);
  return true;
}

void XmlParser::Fail(const std::string& message, int line, int column) {
  failed_ = true;
  error_.message = message;
  error_.line = line;
  error_.column = column;
}

void XmlParser::RaiseError(const std::string& message) {
  if (failed_) {
    return;
  }
  Fail(message, CurrentLine(), CurrentColumn());
  XML_StopParser(expat_, XML_FALSE);
}

int XmlParser::CurrentLine() const {
  return static_cast<int>(XML_GetCurrentLineNumber(expat_));
}

int XmlParser::CurrentColumn() const {
  return static_cast<int>(XML_GetCurrentColumnNumber(expat_)) + 1;
}

bool XmlParser::ParseXml(XmlParseHandler* handler, const std::string& text,
                         XmlParseError* error) {
  XmlParser parser(handler);
  const bool ok = parser.Parse(text);
  if (!ok && error != nullptr) {
    *error = parser.LastError();
  }
  return ok;
}

void XmlParser::OnStartElement(void* user_data, const char* name, const char** attrs) {
  static_cast<XmlParser*>(user_data)->StartElement(name, attrs);
}

void XmlParser::OnEndElement(void* user_data, const char* name) {
  static_cast<XmlParser*>(user_data)->EndElement(name);
}

void XmlParser::OnCharacterData(void* user_data, const char* text, int length) {
  static_cast<XmlParser*>(user_data)->CharacterData(text, length);
}

void XmlParser::OnStartDoctype(void* user_data, const char*, const char*, const char*, int) {
  static_cast<XmlParser*>(user_data)->RaiseError("document type declarations are not accepted");
}

// Expat may still deliver a callback or two after XML_StopParser; a failed
// parse forwards nothing more.
void XmlParser::StartElement(const char* name, const char** attrs) {
  if (failed_) {
    return;
  }
  if (++depth_ > max_depth_) {
    RaiseError("elements nested deeper than " + std::to_string(max_depth_));
    return;
  }
  const QName element_name = SplitExpatName(name);
  bool names_read_back = IsNameInUtf8(element_name.LocalPart());
  std::vector<XmlAttr> resolved;
  for (const char** attr = attrs; *attr != nullptr; attr += 2) {
    resolved.push_back(XmlAttr{SplitExpatName(attr[0]), attr[1]});
    names_read_back = names_read_back && IsNameInUtf8(resolved.back().name.LocalPart());
  }
  // What this parser accepts must read back once printed.
  if (!names_read_back) {
    RaiseError("a name holds a character that is no name character in UTF-8");
    return;
  }
  handler_->StartElement(this, element_name, resolved);
}

void XmlParser::EndElement(const char* name) {
  if (failed_) {
    return;
  }
  --depth_;
  handler_->EndElement(this, SplitExpatName(name));
}

void XmlParser::CharacterData(const char* text, int length) {
  if (failed_) {
    return;
  }
  handler_->CharacterData(this, text, static_cast<size_t>(length));
}

}  // namespace buzz
