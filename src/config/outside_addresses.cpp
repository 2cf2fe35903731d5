/*
 * Starts from the built-in defaults and lets each environment variable that is set replace its
 * entry, so an empty variable clears the default and an unset one keeps it.
 */
#include "config/outside_addresses.h"

#include <cstdlib>

namespace corvane::config {

OutsideAddresses::OutsideAddresses() {
  for (const auto& row : kOutsideRows) {
    set(row.id, std::string(row.default_value));
  }
}

OutsideAddresses OutsideAddresses::from_environment(const Getenv& getenv) {
  OutsideAddresses out;
  for (const auto& row : kOutsideRows) {
    const std::string name(row.variable);
    const char* value = getenv ? getenv(name.c_str()) : std::getenv(name.c_str());
    if (value != nullptr) {
      out.set(row.id, value);
    }
  }
  return out;
}

}  // namespace corvane::config
