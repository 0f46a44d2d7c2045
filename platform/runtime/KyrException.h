#pragma once
// The one exception type of the runtime layer: thrown by the runtime state when it is set up
// with settings it can't use. Its text is read through std::exception::what().

#include <stdexcept>
#include <string>

class KyrException : public std::runtime_error {
 public:
  explicit KyrException(const std::string &message) : std::runtime_error(message) {}
};
