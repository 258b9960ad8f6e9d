/*
 * Joins prefix, message and LF into one string before handing it to writeAll on descriptor 2.
 */
#include "server/log.h"

#include <string>

#include "server/write_all.h"

namespace drivane::Log {

void error(std::string_view message) {
  std::string line = "[drivane] ";
  line.append(message);
  line.push_back('\n');
  writeAll(2, line);
}

}  // namespace drivane::Log
