#ifndef BASE_XML_QNAME_H_
#define BASE_XML_QNAME_H_

#include <string>

namespace buzz {

// A name resolved against its namespace: the namespace URI (empty for none)
// and the local part. Prefixes are a matter of the printed form only.
class QName {
 public:
  QName() = default;
  // A plain text names something in no namespace, so `Attr("version")`
  // reads as it is written.
  QName(const char* local) : local_(local) {}  // NOLINT(runtime/explicit)
  QName(const std::string& local) : local_(local) {}  // NOLINT(runtime/explicit)
  QName(const std::string& ns, const std::string& local) : namespace_(ns), local_(local) {}

  const std::string& Namespace() const { return namespace_; }
  const std::string& LocalPart() const { return local_; }
  bool HasNamespace() const { return !namespace_.empty(); }

  // "ns:local", or "local" alone when there is no namespace; for logs and
  // lookup keys, not a printable XML name.
  std::string Merged() const;

  // Orders by namespace, then local part; <0, 0 or >0.
  int Compare(const QName& other) const;

  bool operator==(const QName& other) const { return Compare(other) == 0; }
  bool operator!=(const QName& other) const { return Compare(other) != 0; }
  bool operator<(const QName& other) const { return Compare(other) < 0; }

 private:
  std::string namespace_;
  std::string local_;
};

}  // namespace buzz

#endif  // BASE_XML_QNAME_H_
