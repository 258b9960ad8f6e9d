// The program's entry point: everything it decides lives in the launch chain.
#include <string>
#include <vector>

#include "launch/entry.h"
#include "platform/platform_factory.h"

int main(int argc, char** argv) {
  return drivane::Entry::run(std::vector<std::string>(argv, argv + argc),
                             drivane::platform::createPlatform);
}
