// One screen-cast session of mutter (org.gnome.Mutter.ScreenCast) recording one window, from
// CreateSession to Stop: the window's stream, its object path and the PipeWire node that carries
// its frames.
//
// A session of its own is started with start(). A session linked to a remote-desktop session
// (created with its id) is started by that session's Start; awaitNode() then waits for the
// stream. mutter ends the session when the window goes away (closed() turns true) or when the
// connection that made it closes.
//
// Thread safety: one thread drives a session; closed() and nodeId() may be read from any.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/wayland/bus_connection.h"

namespace drivane::platform::wayland {

class ScreenCastSession {
 public:
  // CreateSession (linked to `remoteDesktopSessionId` unless empty), then RecordWindow of
  // `windowId` (the compositor's window id, as the window list gives it) with the pointer not
  // drawn. None, with the reason in `error`, when mutter refuses or does not answer in `limit`.
  static std::unique_ptr<ScreenCastSession> recordWindow(BusConnection& bus, std::uint64_t windowId,
                                                         const std::string& remoteDesktopSessionId,
                                                         std::chrono::milliseconds limit,
                                                         std::string& error);
  // Stops the session (bounded), unless mutter has closed it already.
  ~ScreenCastSession();
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;

  // Starts a session of its own and waits for its stream's node, all within `limit`.
  bool start(std::chrono::milliseconds limit, std::string& error);
  // Waits for the stream's node once the linked remote-desktop session has started.
  bool awaitNode(std::chrono::milliseconds limit, std::string& error);

  std::uint64_t windowId() const { return windowId_; }
  // The stream's object path: remote-desktop pointer events name it.
  const std::string& streamPath() const { return streamPath_; }
  // The PipeWire node of the stream, once added.
  std::optional<std::uint32_t> nodeId() const;
  // Whether mutter has closed the session (the window went away, or the compositor ended it).
  bool closed() const;

 private:
  ScreenCastSession(BusConnection& bus, std::uint64_t windowId) : bus_(bus), windowId_(windowId) {}

  BusConnection& bus_;
  std::uint64_t windowId_;
  std::string sessionPath_;
  std::string streamPath_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::optional<std::uint32_t> node_;
  bool closed_ = false;
  std::unique_ptr<BusConnection::Subscription> streamAdded_;
  std::unique_ptr<BusConnection::Subscription> sessionClosed_;
};

}  // namespace drivane::platform::wayland
