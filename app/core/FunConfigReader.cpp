/*
 * Joins the archive, the cipher and the XML parser: Unarchive finds the object in the file,
 * InitWithCoder deciphers its data, and ParseConfig, a separate call, turns the text into flags.
 * Until a ParseConfig succeeds, the flags hold the record's initial values.
 */
#include "app/core/FunConfigReader.h"

#include "app/core/FeatureSetCipher.h"
#include "app/core/KeyedArchive.h"

FunConfigReader FunConfigReader::InitWithCoder(const ArchivedValue& archived,
                                               const std::string& key) {
  FunConfigReader reader;
  const ArchivedValue* data = archived.Find(kXMLContentKey);
  if (data != nullptr && data->kind() == ArchivedValue::Kind::kData) {
    reader.m_XMLContent = FeatureSetCipher::Decipher(data->bytes(), key);
  }
  return reader;
}

bool FunConfigReader::EncodeWithCoder(const std::string& key, ArchivedValue* archived) const {
  // Present but empty at first, so absent content is written as empty data and counts as success.
  // Decipher refuses empty data, so it is read back as absent.
  std::optional<std::vector<uint8_t>> data = std::vector<uint8_t>();
  if (m_XMLContent) data = FeatureSetCipher::Encipher(*m_XMLContent, key);
  std::map<std::string, ArchivedValue> keys;
  if (data) keys[kXMLContentKey] = ArchivedValue::Data(std::move(*data));
  *archived = ArchivedValue::Object(kClassName, std::move(keys));
  return data.has_value();
}

std::optional<FunConfigReader> FunConfigReader::Unarchive(const std::string& path,
                                                          const std::string& key,
                                                          std::string* reason) {
  ArchivedValue root;
  if (!KeyedArchive::ReadFile(path, &root, reason)) return std::nullopt;
  if (root.kind() != ArchivedValue::Kind::kArray || root.items().empty() ||
      root.items()[0].kind() != ArchivedValue::Kind::kObject ||
      root.items()[0].class_name() != kClassName) {
    if (reason) *reason = "the archive's root holds no FunConfigReader";
    return std::nullopt;
  }
  // Data that does not decipher still gives a reader, only without content; ParseConfig then
  // returns false.
  return InitWithCoder(root.items()[0], key);
}

bool FunConfigReader::ParseConfig() {
  if (!m_XMLContent) return false;
  FunConfigXMLParser parser;
  // A fresh record: a parse that fails halfway leaves values_ untouched, and a flag the XML omits
  // does not keep its value from an earlier parse.
  FunConfigXMLParser::Record record;
  if (!parser.Parse(m_XMLContent->data(), m_XMLContent->size(), &record)) return false;
  values_ = record;
  return true;
}
