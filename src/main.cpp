// The program's entry point: everything it decides lives in the launch chain.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launch/entry.h"
#include "platform/platform_factory.h"
#include "server/log.h"

int main(int argc, char** argv) {
  // The desktop is created once, by the process that serves, before it serves: the place for
  // the one line that tells which desktop it serves when that may surprise.
  auto createDesktop = [](const std::map<std::string, std::string>& environment) {
    std::string note = drivane::platform::startNote(environment);
    if (!note.empty()) drivane::Log::error(note);
    return drivane::platform::createPlatform(environment);
  };
  return drivane::Entry::run(std::vector<std::string>(argv, argv + argc), createDesktop);
}
