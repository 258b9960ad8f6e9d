// The platform: everything the core asks of the desktop below it, in six small areas. The core
// holds every rule; a backend only answers the primitive questions. See README.md here for
// how to write a backend.
#pragma once

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/input_events.h"
#include "platform/keyboard.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace drivane::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Accessibility& accessibility() = 0;
  virtual InputEvents& input() = 0;
  virtual WindowServer& windowServer() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Workspace& workspace() = 0;
  virtual Clock& clock() = 0;

  // Called by the server on the worker thread before each request runs. A simulated desktop
  // applies pending scene changes here, so that changes land between requests, never inside
  // one. Real backends have nothing to do.
  virtual void beginRequest() {}
  // Called on the reader thread when a cancel arrives, possibly while the worker is inside any
  // other call: the running request should stop waiting on the desktop. A real backend ends its
  // waits for applications (their reads then fail as if the application did not answer) until
  // the next beginRequest(); the simulated desktop never waits and has nothing to do.
  virtual void cancelRequest() {}
};

}  // namespace drivane::platform
