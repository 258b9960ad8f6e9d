#include "support/opened_application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace drivane::testing {

std::int32_t openedApplication(platform::Workspace& workspace, const std::string& path,
                               const platform::OpenConfiguration& config) {
  auto answered = std::make_shared<std::promise<platform::OpenResult>>();
  std::future<platform::OpenResult> answer = answered->get_future();
  workspace.openApplication(path, config, [answered](platform::OpenResult result) {
    answered->set_value(std::move(result));
  });
  if (answer.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return 0;
  platform::OpenResult result = answer.get();
  EXPECT_TRUE(result.application) << result.errorDescription.value_or("no answer");
  if (!result.application) return 0;
  return result.application->pid;
}

}  // namespace drivane::testing
