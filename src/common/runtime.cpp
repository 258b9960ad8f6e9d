#include "common/runtime.h"

#include <atomic>
#include <cstdlib>

namespace drivane {
namespace {
// The single pointer to the installed runtime object.
std::atomic<Runtime*> installed{nullptr};
}  // namespace

Runtime::Runtime(std::unique_ptr<platform::Platform> platform) : platform_(std::move(platform)) {}

Runtime::~Runtime() = default;

Runtime& Runtime::current() {
  Runtime* runtime = installed.load(std::memory_order_acquire);
  if (runtime == nullptr) std::abort();  // a programming error: nothing installed
  return *runtime;
}

Runtime::Scope::Scope(Runtime& runtime)
    : previous_(installed.exchange(&runtime, std::memory_order_acq_rel)) {}

Runtime::Scope::~Scope() { installed.store(previous_, std::memory_order_release); }

}  // namespace drivane
