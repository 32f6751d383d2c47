#ifndef APP_CORE_FUNCONFIGXMLPARSER_H_
#define APP_CORE_FUNCONFIGXMLPARSER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/xml/XmlParseHandler.h"
#include "base/xml/XmlParser.h"

// Reads the feature-set XML: a "qvfunconfig" root whose "functions"
// elements switch the flags (each attribute's value read as a decimal
// integer, non-zero meaning on) and whose "internalversion" element names a
// version. Element and attribute names compare lower-cased; any element
// outside the root fails the parse.
//
// Threads: one thread at a time (the interface thread at launch, or a tool).
class FunConfigXMLParser {
 public:
  // What a document sets; flags that no attribute names stay off.
  struct Record {
    bool bResolution = false;
    bool bWebPage = false;
    bool bDefaultWebPage = false;
    bool bAdvance = false;
    bool bExtendMode = false;
    bool bZoomIn = false;
    bool bStreamModeSwitch = false;
    bool bAutoAdj = false;
    std::string Version;
  };

  static constexpr const char* kInitialVersion = "1.0";

  FunConfigXMLParser();
  virtual ~FunConfigXMLParser();
  FunConfigXMLParser(const FunConfigXMLParser&) = delete;
  FunConfigXMLParser& operator=(const FunConfigXMLParser&) = delete;

  // Parses the whole of `text` into `record`, which is filled as the
  // document is read (also when the parse then fails). True when the
  // document is well-formed and every element is inside the root.
  virtual bool Parse(const char* text, size_t length, Record* record);

  // The root's "version" attribute ("1.0" until a root names one); read and
  // kept, nothing uses it.
  const std::string& version() const { return version_; }
  // Why the last parse failed.
  const buzz::XmlParseError& LastError() const { return parser_.LastError(); }

  // Reads a value as atoi does (leading blanks, a sign, digits up to the
  // first other character; no digits give 0), limited to the range of int.
  static int ReadInteger(const std::string& value);

 private:
  class ParseHandler : public buzz::XmlParseHandler {
   public:
    explicit ParseHandler(FunConfigXMLParser* owner) : owner_(owner) {}
    void StartElement(buzz::XmlParseContext* context, const buzz::QName& name,
                      const std::vector<buzz::XmlAttr>& attrs) override;
    void EndElement(buzz::XmlParseContext* context, const buzz::QName& name) override;
    void CharacterData(buzz::XmlParseContext*, const char*, size_t) override {}
    void Error(buzz::XmlParseContext*, const buzz::XmlParseError&) override {}

   private:
    FunConfigXMLParser* const owner_;
  };

  enum State { kOutsideRoot = 0, kInsideRoot = 1 };

  void OnStartElement(buzz::XmlParseContext* context, const std::string& name,
                      const std::vector<buzz::XmlAttr>& attrs);
  void OnEndElement(const std::string& name);
  void ReadFunctions(const std::vector<buzz::XmlAttr>& attrs);
  void ReadInternalVersion(const std::vector<buzz::XmlAttr>& attrs);

  ParseHandler handler_;
  buzz::XmlParser parser_;
  std::string version_ = kInitialVersion;
  Record* record_ = nullptr;
  State state_ = kOutsideRoot;
};

#endif  // APP_CORE_FUNCONFIGXMLPARSER_H_
