#ifndef BASE_XML_XMLPARSER_H_
#define BASE_XML_XMLPARSER_H_

#include <cstddef>
#include <string>

#include "base/xml/XmlConstants.h"
#include "base/xml/XmlParseContext.h"
#include "base/xml/XmlParseError.h"

struct XML_ParserStruct;

namespace buzz {

class XmlParseHandler;

// Reads XML through expat with namespace processing and hands the document
// to a handler as it goes. Outside input is bounded: the total size of a
// document (checked before any of a too large piece is read), the nesting
// depth, and the growth through entity expansion. A failed parse reports
// once through the handler's Error and stays failed until Reset.
class XmlParser : public XmlParseContext {
 public:
  // `handler` is not owned and must outlive the parser.
  explicit XmlParser(XmlParseHandler* handler);
  ~XmlParser() override;
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Feeds the next piece of the document; `is_final` marks the last one.
  // False when the document is malformed, too large or too deep, or the
  // handler raised an error (see LastError).
  bool Parse(const char* data, size_t length, bool is_final);
  bool Parse(const std::string& text) { return Parse(text.data(), text.size(), true); }
  // Starts over for a new document; the limits are kept.
  void Reset();

  void SetMaxInputBytes(size_t max_bytes) { max_input_bytes_ = max_bytes; }
  size_t MaxInputBytes() const { return max_input_bytes_; }
  void SetMaxDepth(size_t max_depth) { max_depth_ = max_depth; }
  size_t MaxDepth() const { return max_depth_; }

  bool Failed() const { return failed_; }
  const XmlParseError& LastError() const { return error_; }

  // XmlParseContext.
  void RaiseError(const std::string& message) override;
  int CurrentLine() const override;
  int CurrentColumn() const override;

  // Parses one whole document through `handler` with the default limits;
  // on failure fills `error` when it is given.
  static bool ParseXml(XmlParseHandler* handler, const std::string& text,
                       XmlParseError* error = nullptr);

 private:
  static void OnStartElement(void* user_data, const char* name, const char** attrs);
  static void OnEndElement(void* user_data, const char* name);
  static void OnCharacterData(void* user_data, const char* text, int length);
  static void OnStartDoctype(void* user_data, const char* name, const char* system_id,
                             const char* public_id, int has_internal_subset);

  void CreateExpat();
  void StartElement(const char* name, const char** attrs);
  void EndElement(const char* name);
  void CharacterData(const char* text, int length);
  bool Feed(const char* data, size_t length, bool is_final);
  void Fail(const std::string& message, int line, int column);

  XmlParseHandler* handler_;
  XML_ParserStruct* expat_ = nullptr;
  size_t max_input_bytes_ = kDefaultMaxXmlInputBytes;
  size_t max_depth_ = kDefaultMaxXmlDepth;
  size_t bytes_read_ = 0;
  size_t depth_ = 0;
  bool failed_ = false;
  XmlParseError error_;
};

}  // namespace buzz

#endif  // BASE_XML_XMLPARSER_H_
