#include "support/desktop_apps.h"

#include <cstdlib>
#include <sstream>

namespace drivane::testing {

std::map<std::string, std::int32_t> desktopApps() {
  std::map<std::string, std::int32_t> apps;
  const char* list = std::getenv("DRIVANE_DESKTOP_APPS");
  std::istringstream words(list != nullptr ? list : "");
  std::string word;
  while (words >> word) {
    auto equals = word.find('=');
    if (equals != std::string::npos)
      apps[word.substr(0, equals)] = std::stoi(word.substr(equals + 1));
  }
  return apps;
}

}  // namespace drivane::testing
