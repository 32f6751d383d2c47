#ifndef APP_CORE_FUNCONFIGREADER_H_
#define APP_CORE_FUNCONFIGREADER_H_

#include <optional>
#include <string>

#include "app/core/ArchivedValue.h"
#include "app/core/FunConfigXMLParser.h"

// The feature-set file's archived object: the enciphered XML under
// "XMLContent", deciphered when the object is read from its archive, and
// the flags that ParseConfig reads from that XML.
//
// The file is a keyed archive whose root is an array; its element 0 is this
// object (class "FunConfigReader").
//
// Threads: one thread at a time (the interface thread at launch, or a tool).
class FunConfigReader {
 public:
  static constexpr const char* kClassName = "FunConfigReader";
  static constexpr const char* kXMLContentKey = "XMLContent";

  FunConfigReader() = default;

  // The object read from its archived form: the data under "XMLContent"
  // deciphered with `key`. The content is absent when there is no such data
  // or it does not decipher.
  static FunConfigReader InitWithCoder(const ArchivedValue& archived, const std::string& key);
  // The archived form: the content enciphered with `key` under
  // "XMLContent" (empty data when the content is absent). False, with no
  // "XMLContent" in `archived`, when enciphering fails.
  bool EncodeWithCoder(const std::string& key, ArchivedValue* archived) const;

  // Element 0 of the archive at `path`, read with `key`; nothing when the
  // file is missing or unreadable or holds no such object (`reason` says
  // why, when given).
  static std::optional<FunConfigReader> Unarchive(const std::string& path, const std::string& key,
                                                  std::string* reason = nullptr);

  const std::optional<std::string>& XMLContent() const { return m_XMLContent; }
  void setXMLContent(const std::optional<std::string>& text) { m_XMLContent = text; }

  // Parses the content and takes its flags and version; false (changing
  // nothing) when the content is absent or the XML fails.
  bool ParseConfig();

  bool bResolution() const { return values_.bResolution; }
  bool bWebPage() const { return values_.bWebPage; }
  bool bDefaultWebPage() const { return values_.bDefaultWebPage; }
  bool bAdvance() const { return values_.bAdvance; }
  bool bExtendMode() const { return values_.bExtendMode; }
  bool bZoomIn() const { return values_.bZoomIn; }
  bool bStreamModeSwitch() const { return values_.bStreamModeSwitch; }
  bool bAutoAdj() const { return values_.bAutoAdj; }
  const std::string& Version() const { return values_.Version; }

 private:
  std::optional<std::string> m_XMLContent;
  FunConfigXMLParser::Record values_;
};

#endif  // APP_CORE_FUNCONFIGREADER_H_
