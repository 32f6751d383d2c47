#ifndef COMMON_CONFIGEXCEPTION_H_
#define COMMON_CONFIGEXCEPTION_H_

#include <exception>

// Thrown by the reads of QVConfigurable_Set for an absent name or an entry
// of the other kind. It carries no message.
class ConfigException : public std::exception {};

#endif  // COMMON_CONFIGEXCEPTION_H_
