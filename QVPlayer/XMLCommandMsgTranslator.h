#ifndef QVPLAYER_XMLCOMMANDMSGTRANSLATOR_H_
#define QVPLAYER_XMLCOMMANDMSGTRANSLATOR_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QVPlayer/CommandMsgTranslator.h"
#include "base/CriticalSection.h"
#include "base/xml/XmlParseHandler.h"
#include "base/xml/XmlParser.h"

namespace buzz {
class XmlElement;
}

// The XML form of commands and returns, printed without a declaration:
//   <QVMsg version="1.0"><Command Name="SetResolution" Return="true">
//   <Argument Name="Index" Type="OT_S32" Value="3"/></Command></QVMsg>
// A return has a Command element with Name alone and Return children. Each
// value travels with a type name (OT_S32, OT_U32, OT_S64, OT_U64, OT_F32,
// OT_F64, OT_STR, OT_BLN); nil and pointer values carry their name only.
//
// The reader takes element and attribute names in any letter case and in
// any namespace, and type names in any letter case; an entry whose type is
// none of the names above is left out. Numbers are read as peers write them:
// OT_U32 and OT_U64 with an automatic base ("0x" hexadecimal, a leading "0"
// octal), the signed kinds as decimals, and floating point always with a
// decimal point, whatever the process's locale.
//
// Every operation holds the translator's lock for its whole length, so one
// translator serves all threads of the command service.
class XMLCommandMsgTranslator : public CommandMsgTranslator {
 public:
  static constexpr char kVersion[] = "1.0";

  XMLCommandMsgTranslator();
  ~XMLCommandMsgTranslator() override;
  XMLCommandMsgTranslator(const XMLCommandMsgTranslator&) = delete;
  XMLCommandMsgTranslator& operator=(const XMLCommandMsgTranslator&) = delete;

  int Serialize(Kind kind, const std::string& name, const QVObjMap& values, bool want_return,
                std::vector<uint8_t>* out) override;
  bool Parse(Kind kind, const uint8_t* bytes, size_t length, std::string* name,
             QVObjMap* values, bool* want_return) override;
  int SerializeAuthorized(Kind kind, const std::string& name, const QVObjMap& values,
                          bool want_return, std::vector<uint8_t>* out,
                          const std::string& user_name, const std::string& password) override;
  bool ParseAuthorized(Kind kind, const uint8_t* bytes, size_t length, std::string* name,
                       QVObjMap* values, bool* want_return, std::string* user_name,
                       std::string* password) override;

  // The version the last message read announced; kVersion before any.
  std::string Version() const;

 private:
  // Forwards the parser's element events to the translator; character data
  // and errors need nothing (a failed parse already makes Parse false).
  class ParseHandler : public buzz::XmlParseHandler {
   public:
    explicit ParseHandler(XMLCommandMsgTranslator* owner) : owner_(owner) {}
    void StartElement(buzz::XmlParseContext* context, const buzz::QName& name,
                      const std::vector<buzz::XmlAttr>& attrs) override;
    void EndElement(buzz::XmlParseContext* context, const buzz::QName& name) override;
    void CharacterData(buzz::XmlParseContext*, const char*, size_t) override {}
    void Error(buzz::XmlParseContext*, const buzz::XmlParseError&) override {}

   private:
    XMLCommandMsgTranslator* const owner_;
  };

  // Where the reader is in the document.
  enum ReaderState { kOutsideMessage = 0, kInMessage = 1, kInCommand = 2 };

  struct Credentials {
    const std::string& user_name;
    const std::string& password;
  };

  int Write(Kind kind, const std::string& name, const QVObjMap& values, bool want_return,
            const Credentials* credentials, std::vector<uint8_t>* out);
  static bool AddEntry(buzz::XmlElement* command, const char* element_name,
                       const std::string& key, const QVObj& value);
  bool Read(const uint8_t* bytes, size_t length, std::string* name, QVObjMap* values,
            bool* want_return, std::string* user_name, std::string* password);

  void OnStartElement(buzz::XmlParseContext* context, const buzz::QName& name,
                      const std::vector<buzz::XmlAttr>& attrs);
  void OnEndElement(const buzz::QName& name);
  void ReadMessageAttrs(const std::vector<buzz::XmlAttr>& attrs);
  void ReadCommandAttrs(const std::vector<buzz::XmlAttr>& attrs);
  void ReadEntry(const std::vector<buzz::XmlAttr>& attrs);

  // Held for every whole operation; guards everything below, which only a
  // running Parse uses.
  mutable talk_base::CriticalSection lock_;
  ParseHandler handler_;
  buzz::XmlParser parser_;
  ReaderState state_ = kOutsideMessage;
  QVObjMap* values_ = nullptr;  // the caller's map while a parse runs
  std::string name_;
  bool want_return_ = false;
  std::string user_name_;
  std::string password_;
  std::string version_;
};

#endif  // QVPLAYER_XMLCOMMANDMSGTRANSLATOR_H_
