// The one runtime object: the installed platform and every piece of process-wide state.
//
// Nothing else in the program is global. Subsystems keep their state in a component of their
// own type, created on first use (`Runtime::current().component<SnapshotStore>()`); a test
// fixture installs a fresh runtime and so starts from fresh state.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "platform/platform.h"

namespace drivane {

class Runtime {
 public:
  explicit Runtime(std::unique_ptr<platform::Platform> platform);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  platform::Platform& platform() { return *platform_; }

  // The component of type T (default-constructed on first use). Thread-safe.
  template <typename T>
  T& component() {
    std::lock_guard lock(componentsLock_);
    auto& slot = components_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // The installed runtime. Only valid while one is installed.
  static Runtime& current();

  // Installs a runtime as the current one for the scope's lifetime, restoring the previous
  // one after. main installs one for the life of the process; test fixtures install their own.
  class Scope {
   public:
    explicit Scope(Runtime& runtime);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Runtime* previous_;
  };

 private:
  std::unique_ptr<platform::Platform> platform_;
  std::mutex componentsLock_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> components_;
};

// Shorthand for the installed platform.
inline platform::Platform& thePlatform() { return Runtime::current().platform(); }

}  // namespace drivane
