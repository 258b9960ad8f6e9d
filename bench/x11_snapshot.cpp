// The X11 desktop end to end: a snapshot with its image of gtk3-widget-factory's main window,
// requested from `drivane serve` over pipes, next to a plain libatspi walk of the same window
// in this process (one synchronous call per attribute, the way an AT-SPI client is usually
// written) reading what a snapshot reads: role, name, description, states, extents, actions,
// text and value of every element, children of showing ones.
//
// Also a click by ref and a 20-character text over the same pipes, with the time they take
// beyond the core's own pauses; the snapshot paired in one run with a plain libatspi walk of the
// window's showing elements only (what a snapshot lists), and on the GNOME Wayland desktop with
// that walk plus one screenshot of the window through the shell; and the requests about a stopped
// application, each of which must be answered within its bound.
//
// Needs the private desktop: scripts/desktop.sh build/release/bench/bench_x11_snapshot
// DRIVANE_BENCH_BINARY names another build of drivane to time instead of this tree's (to pair
// two versions in one run). DRIVANE_BENCH_DESKTOP=wayland times the GNOME Wayland desktop
// instead, inside its private session (scripts/gnome-desktop.sh, whose AT-SPI the walks read
// the same way).
#include <atspi/atspi.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

std::int32_t factoryPid() {
  const char* list = std::getenv("DRIVANE_DESKTOP_APPS");
  std::istringstream words(list != nullptr ? list : "");
  std::string word;
  while (words >> word) {
    if (word.rfind("gtk3-widget-factory=", 0) == 0) return std::stoi(word.substr(20));
  }
  return 0;
}

// Whether the run is outside the private desktop, where the benchmark skips.
bool offTheDesktop(benchmark::State& state) {
  if (factoryPid() != 0) return false;
  state.SkipWithError("no private desktop (run under scripts/desktop.sh)");
  return true;
}

// Whether `reply` is a snapshot with its image; the benchmark stops with an error when not.
bool snapshotWithImage(benchmark::State& state, const std::string& reply) {
  if (reply.find("\"imageBase64\"") != std::string::npos) return true;
  state.SkipWithError(("snapshot failed: " + reply.substr(0, 200)).c_str());
  return false;
}

// `drivane serve` on the desktop timed (X11 unless DRIVANE_BENCH_DESKTOP says otherwise), on two
// pipes.
class Server {
 public:
  Server() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* desktop = std::getenv("DRIVANE_BENCH_DESKTOP");
    std::vector<std::string> env = {"VELMORA_DRIVANE_INHERIT=1",
                                    std::string("DRIVANE_DESKTOP=") +
                                        (desktop != nullptr && *desktop != '\0' ? desktop : "x11")};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Another build of the program may be timed against this one in the same run.
    const char* other = std::getenv("DRIVANE_BENCH_BINARY");
    std::string program = other != nullptr && *other != '\0' ? other : DRIVANE_BINARY;
    std::string serve = "serve";
    char* argv[] = {program.data(), serve.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Server() {
    ::close(stdin_);
    ::close(stdout_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // The reply line to `line`; empty on failure.
  std::string exchange(const std::string& line) { return exchange(line, 1); }
  // Sends `line` and reads until `lines` whole reply lines have come (the replies of requests
  // sent before it too); empty on failure.
  std::string exchange(const std::string& line, std::size_t lines) {
    if (!send(line)) return {};
    std::string reply;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(stdout_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      reply.append(buffer, static_cast<std::size_t>(n));
      if (reply.back() == '\n' &&
          static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '\n')) >= lines) {
        return reply;
      }
    }
  }
  // Sends `line` without waiting for its reply.
  bool send(const std::string& line) {
    std::string text = line + "\n";
    return ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

void BM_SnapshotWithImage(benchmark::State& state) {
  if (offTheDesktop(state)) return;
  Server server;
  const std::string request = R"({"id":1,"op":"snapshot","app":{"mac":"gtk3-widget-factory"}})";
  // The first capture waits for the windows to be repainted off screen.
  server.exchange(request);
  std::size_t nodes = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = server.exchange(request);
    if (!snapshotWithImage(state, reply)) return;
    bytes = reply.size();
    nodes = static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '{')) - 3;
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["replyBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotWithImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The ref of the first node with this role and name in a snapshot reply ("" when none).
std::string refOf(const std::string& reply, const std::string& role, const std::string& name) {
  const std::string wanted = "\"role\":\"" + role + "\",\"name\":\"" + name + "\"";
  std::size_t at = reply.find(wanted);
  if (at == std::string::npos) return {};
  std::size_t ref = reply.rfind("\"ref\":\"", at);
  if (ref == std::string::npos) return {};
  ref += 7;
  return reply.substr(ref, reply.find('"', ref) - ref);
}

// The value of a string field of a reply ("" when none).
std::string stringField(const std::string& reply, const std::string& key) {
  const std::string wanted = "\"" + key + "\":\"";
  std::size_t at = reply.find(wanted);
  if (at == std::string::npos) return {};
  at += wanted.size();
  return reply.substr(at, reply.find('"', at) - at);
}

// The ref of the node with this frame (as the reply spells it), "" when none.
std::string refAt(const std::string& reply, const std::string& frame) {
  std::size_t at = reply.find("\"frame\":" + frame);
  if (at == std::string::npos) return {};
  std::size_t ref = reply.rfind("\"ref\":\"", at);
  if (ref == std::string::npos) return {};
  ref += 7;
  return reply.substr(ref, reply.find('"', ref) - ref);
}

// A snapshot with its image right after a click by ref on a check button (the click not
// timed): the capture waits for the window's repaint. `changing`: an enabled check button that
// the click checks and unchecks in turn (checking, the theme draws the check mark in over 400
// ms); otherwise the first one listed, which is disabled and mixed: the click changes nothing.
// An even number of clicks leaves the check button as it was.
void snapshotAfterClick(benchmark::State& state, bool changing) {
  if (offTheDesktop(state)) return;
  Server server;
  const std::string request = R"({"id":1,"op":"snapshot","app":{"mac":"gtk3-widget-factory"}})";
  std::string snapshot = server.exchange(request);
  std::string frame;
  if (changing) {
    const std::string unchecked =
        R"("role":"checkbox","name":"checkbutton","states":[],"value":"0","frame":)";
    std::size_t at = snapshot.find(unchecked);
    if (at != std::string::npos) {
      at += unchecked.size();
      frame = snapshot.substr(at, snapshot.find(']', at) + 1 - at);
    }
    if (frame.empty()) {
      state.SkipWithError("no enabled unchecked check button in the snapshot");
      return;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    const std::string ref =
        changing ? refAt(snapshot, frame) : refOf(snapshot, "checkbox", "checkbutton");
    const std::string click =
        R"({"id":2,"op":"click","app":{"mac":"gtk3-widget-factory"},"snapshotId":")" +
        stringField(snapshot, "snapshotId") + R"(","ref":")" + ref + "\"}";
    if (ref.empty() || server.exchange(click).find("\"ok\":true") == std::string::npos) {
      state.SkipWithError("the click by ref failed");
      return;
    }
    state.ResumeTiming();
    snapshot = server.exchange(request);
    if (!snapshotWithImage(state, snapshot)) return;
  }
}
// Paired with BM_SnapshotWithImage in the same run, the difference is what the wait costs.
void BM_SnapshotAfterClick(benchmark::State& state) {
  snapshotAfterClick(state, false);
}
BENCHMARK(BM_SnapshotAfterClick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_SnapshotAfterCheckingClick(benchmark::State& state) {
  snapshotAfterClick(state, true);
}
BENCHMARK(BM_SnapshotAfterCheckingClick)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

// One action by ref on the check button of a snapshot, `iterations` times. The core's own pauses
// during one action are `pauses` seconds: the counter `beyondPauses` is the median time of an
// action less these pauses, what the program and the desktop spend on it.
void actOnTheCheckButton(benchmark::State& state, const std::string& fields, double pauses) {
  if (offTheDesktop(state)) return;
  Server server;
  const std::string snapshot = server.exchange(
      R"({"id":1,"op":"snapshot","app":{"mac":"gtk3-widget-factory"},"image":false})");
  const std::string ref = refOf(snapshot, "checkbox", "checkbutton");
  if (ref.empty()) {
    state.SkipWithError("no check button in the snapshot");
    return;
  }
  const std::string request =
      R"({"id":2,"app":{"mac":"gtk3-widget-factory"},"snapshotId":"s1","ref":")" + ref + "\"," +
      fields + "}";
  std::vector<double> times;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string reply = server.exchange(request);
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (reply.find("\"ok\":true") == std::string::npos) {
      state.SkipWithError(("action failed: " + reply.substr(0, 200)).c_str());
      return;
    }
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["beyondPausesMs"] = (times[times.size() / 2] - pauses) * 1000.0;
    state.counters["pausesMs"] = pauses * 1000.0;
  }
}

// A click by ref, pressed through accessibility: the core makes no pause. An even number of
// clicks leaves the check button as it was.
void BM_ClickByRef(benchmark::State& state) {
  actOnTheCheckButton(state, R"("op":"click")", 0.0);
}
BENCHMARK(BM_ClickByRef)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// 20 characters as keystrokes (a check button takes no selected text; no space, which would
// toggle it): 40 key events, the core pausing 16 ms after each character.
void BM_Type20Characters(benchmark::State& state) {
  actOnTheCheckButton(state, R"("op":"type","text":"Twenty_chars_typed!!")", 20 * 0.016);
}
BENCHMARK(BM_Type20Characters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Reads what a snapshot reads of one element but its states, one synchronous call each: role,
// name, description, extents, actions, text and value.
void readElement(AtspiAccessible* node) {
  g_free(atspi_accessible_get_role_name(node, nullptr));
  g_free(atspi_accessible_get_name(node, nullptr));
  g_free(atspi_accessible_get_description(node, nullptr));
  if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
    g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr));
    g_object_unref(component);
  }
  if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
    gint n = atspi_action_get_n_actions(action, nullptr);
    for (gint i = 0; i < n; ++i) g_free(atspi_action_get_action_name(action, i, nullptr));
    g_object_unref(action);
  }
  if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
    g_free(atspi_text_get_text(text, 0, -1, nullptr));
    g_object_unref(text);
  }
  if (AtspiValue* value = atspi_accessible_get_value_iface(node)) {
    atspi_value_get_current_value(value, nullptr);
    g_object_unref(value);
  }
}

// Whether the element is showing (read as a snapshot reads its states).
bool isShowing(AtspiAccessible* node) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  bool showing = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states != nullptr) g_object_unref(states);
  return showing;
}

// The widget factory's first accessible window, read through libatspi in this process; none when
// the application shows none.
class FactoryWindow {
 public:
  FactoryWindow() {
    atspi_init();
    desktop_ = atspi_get_desktop(0);
    const std::int32_t pid = factoryPid();
    gint apps = atspi_accessible_get_child_count(desktop_, nullptr);
    for (gint i = 0; i < apps && window_ == nullptr; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop_, i, nullptr);
      if (app == nullptr) continue;
      if (static_cast<std::int32_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
        window_ = atspi_accessible_get_child_at_index(app, 0, nullptr);
      }
      g_object_unref(app);
    }
  }
  ~FactoryWindow() {
    if (window_ != nullptr) g_object_unref(window_);
    if (desktop_ != nullptr) g_object_unref(desktop_);
  }
  FactoryWindow(const FactoryWindow&) = delete;
  FactoryWindow& operator=(const FactoryWindow&) = delete;
  AtspiAccessible* get() const { return window_; }

 private:
  AtspiAccessible* desktop_ = nullptr;
  AtspiAccessible* window_ = nullptr;
};

// Counts every element read.
std::size_t walk(AtspiAccessible* node, int depth) {
  std::size_t count = 1;
  readElement(node);
  bool showing = isShowing(node);
  if (!showing || depth >= 40) return count;
  gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (child == nullptr) continue;
    count += walk(child, depth + 1);
    g_object_unref(child);
  }
  return count;
}

void BM_LibatspiWalk(benchmark::State& state) {
  if (offTheDesktop(state)) return;
  FactoryWindow factory;
  AtspiAccessible* window = factory.get();
  if (window == nullptr) {
    state.SkipWithError("the widget factory has no accessible window");
    return;
  }
  std::size_t elements = 0;
  for (auto _ : state) {
    // Nothing remembered from the last walk: every read goes to the application.
    atspi_accessible_clear_cache(window);
    elements = walk(window, 0);
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_LibatspiWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The showing elements below `node` read as above, with nothing read of the others but their
// states: the plain walk of what a snapshot lists. Counts the showing elements.
std::size_t walkShowing(AtspiAccessible* node, int depth) {
  if (!isShowing(node)) return 0;
  std::size_t count = 1;
  readElement(node);
  if (depth >= 40) return count;
  gint children = atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (child == nullptr) continue;
    count += walkShowing(child, depth + 1);
    g_object_unref(child);
  }
  return count;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One round of a paired benchmark: a snapshot over the pipes, then the plain walk of the
// window's showing elements with nothing remembered from the last one, each timed.
struct PairedRound {
  std::string reply;
  double snapshotMs = 0;
  double walkMs = 0;
  std::size_t elements = 0;
};

PairedRound pairedRound(Server& server, const std::string& request, AtspiAccessible* window) {
  PairedRound round;
  auto start = std::chrono::steady_clock::now();
  round.reply = server.exchange(request);
  auto between = std::chrono::steady_clock::now();
  atspi_accessible_clear_cache(window);
  round.elements = walkShowing(window, 0);
  auto end = std::chrono::steady_clock::now();
  round.snapshotMs = std::chrono::duration<double, std::milli>(between - start).count();
  round.walkMs = std::chrono::duration<double, std::milli>(end - between).count();
  return round;
}

// Paired in one run, so that both see the same load: each iteration a snapshot with its image
// over the pipes, then a plain libatspi walk of the window's showing elements. The counters are
// the medians and how many times faster the snapshot is.
void BM_SnapshotPairedWithLibatspiWalk(benchmark::State& state) {
  if (offTheDesktop(state)) return;
  Server server;
  const std::string request = R"({"id":1,"op":"snapshot","app":{"mac":"gtk3-widget-factory"}})";
  server.exchange(request);
  FactoryWindow factory;
  AtspiAccessible* window = factory.get();
  if (window == nullptr) {
    state.SkipWithError("the widget factory has no accessible window");
    return;
  }
  std::vector<double> snapshots, walks;
  std::size_t elements = 0;
  for (auto _ : state) {
    PairedRound round = pairedRound(server, request, window);
    elements = round.elements;
    if (!snapshotWithImage(state, round.reply)) break;
    snapshots.push_back(round.snapshotMs);
    walks.push_back(round.walkMs);
  }
  const double snapshot = median(snapshots);
  const double walk = median(walks);
  state.counters["snapshotMs"] = snapshot;
  state.counters["libatspiShowingMs"] = walk;
  state.counters["timesFaster"] = snapshot > 0 ? walk / snapshot : 0;
  state.counters["showingElements"] = static_cast<double>(elements);
}
BENCHMARK(BM_SnapshotPairedWithLibatspiWalk)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// A plain GNOME Wayland client's picture of the widget factory: the shell's screenshot of the
// focused window to a file in a private folder, read back from its PNG. The shell answers only
// callers owning a desktop portal's name, which nobody owns inside the private GNOME session of
// scripts/gnome-desktop.sh, so this connection takes the name itself (never on a user's desktop,
// where the portal owns it: the benchmark runs in that private session only).
class ShellScreenshot {
 public:
  ShellScreenshot() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return;
    // A connection of its own: the name goes with it.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (bus_ == nullptr) return;
    GVariant* owned =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.gnome", 4u));
    if (owned == nullptr) return;
    guint32 result = 0;
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
    // 1: this connection owns it now; otherwise another client does (not queued: flag 4).
    named_ = result == 1;
    char folder[] = "/tmp/drivane-bench-XXXXXX";
    if (::mkdtemp(folder) != nullptr) folder_ = folder;
  }
  ~ShellScreenshot() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  ShellScreenshot(const ShellScreenshot&) = delete;
  ShellScreenshot& operator=(const ShellScreenshot&) = delete;

  bool ready() const { return named_ && !folder_.empty(); }

  // Focuses the process's window through the window-list extension (the shell takes the focused
  // window's picture); false when it has none or the focus did not move within a second.
  bool focus(std::int32_t pid) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::optional<std::pair<guint64, bool>> window = windowOf(pid);
      if (!window) return false;
      if (window->second) return true;
      if (attempt == 0) {
        GVariant* done = call("org.drivane.Windows", "/org/drivane/Windows", "org.drivane.Windows",
                              "Activate", g_variant_new("(t)", window->first));
        if (done == nullptr) return false;
        g_variant_unref(done);
      }
      ::usleep(10000);
    }
    return false;
  }

  // The focused window's picture, without its frame and the pointer, decoded; its pixel count
  // (0 on failure).
  std::size_t take() {
    const std::string file = folder_ + "/window.png";
    GVariant* reply = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                           "org.gnome.Shell.Screenshot", "ScreenshotWindow",
                           g_variant_new("(bbbs)", FALSE, FALSE, FALSE, file.c_str()));
    if (reply == nullptr) return 0;
    gboolean success = FALSE;
    const gchar* used = nullptr;
    g_variant_get(reply, "(b&s)", &success, &used);
    const std::string written = used != nullptr ? used : "";
    g_variant_unref(reply);
    if (!success) return 0;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, written.c_str()) == 0) return 0;
    image.format = PNG_FORMAT_RGBA;
    pixels_.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr) == 0) {
      png_image_free(&image);
      return 0;
    }
    std::filesystem::remove(written);
    return static_cast<std::size_t>(image.width) * image.height;
  }

  // The last call's error, for the benchmark's message.
  const std::string& error() const { return error_; }

 private:
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* arguments) {
    if (bus_ == nullptr) return nullptr;
    GError* failure = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, name, path, interface, method, arguments, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    if (failure != nullptr) {
      error_ = failure->message;
      g_error_free(failure);
    }
    return reply;
  }

  // The id of the process's first window and whether it has the focus.
  std::optional<std::pair<guint64, bool>> windowOf(std::int32_t pid) {
    GVariant* reply = call("org.drivane.Windows", "/org/drivane/Windows", "org.drivane.Windows",
                           "GetWindows", nullptr);
    if (reply == nullptr) return std::nullopt;
    std::optional<std::pair<guint64, bool>> found;
    GVariantIter* windows = nullptr;
    g_variant_get(reply, "(aa{sv})", &windows);
    GVariant* window = nullptr;
    while (!found && g_variant_iter_next(windows, "@a{sv}", &window)) {
      gint32 owner = 0;
      guint64 id = 0;
      gboolean focused = FALSE;
      g_variant_lookup(window, "pid", "i", &owner);
      g_variant_lookup(window, "id", "t", &id);
      g_variant_lookup(window, "focus", "b", &focused);
      if (owner == pid) found = std::make_pair(id, focused != FALSE);
      g_variant_unref(window);
    }
    g_variant_iter_free(windows);
    g_variant_unref(reply);
    return found;
  }

  GDBusConnection* bus_ = nullptr;
  bool named_ = false;
  std::string folder_;
  std::string error_;
  std::vector<unsigned char> pixels_;
};

// The GNOME Wayland desktop's pairing: each iteration a snapshot with its image over the pipes,
// then what a plain client does for the same: the libatspi walk of the window's showing elements
// above and one screenshot of the window through the shell, read from its PNG. The counters are
// both medians and how many times faster the snapshot is.
void BM_SnapshotPairedWithWalkAndScreenshot(benchmark::State& state) {
  if (offTheDesktop(state)) return;
  const char* desktop = std::getenv("DRIVANE_BENCH_DESKTOP");
  if (desktop == nullptr || std::string(desktop) != "wayland") {
    state.SkipWithError("the shell's screenshot is timed on the GNOME Wayland desktop only");
    return;
  }
  ShellScreenshot shell;
  if (!shell.ready()) {
    state.SkipWithError(("cannot take the portal's name: " + shell.error()).c_str());
    return;
  }
  if (!shell.focus(factoryPid())) {
    state.SkipWithError("cannot focus the widget factory's window");
    return;
  }
  Server server;
  const std::string request = R"({"id":1,"op":"snapshot","app":{"mac":"gtk3-widget-factory"}})";
  server.exchange(request);
  FactoryWindow factory;
  AtspiAccessible* window = factory.get();
  if (window == nullptr) {
    state.SkipWithError("the widget factory has no accessible window");
    return;
  }
  // The shell's sender check learns the new owner of the name asynchronously.
  for (int attempt = 0; attempt < 50 && shell.take() == 0; ++attempt) ::usleep(20000);
  std::vector<double> snapshots, plains, screenshots;
  std::size_t elements = 0, pixels = 0;
  for (auto _ : state) {
    PairedRound round = pairedRound(server, request, window);
    elements = round.elements;
    auto walked = std::chrono::steady_clock::now();
    pixels = shell.take();
    auto end = std::chrono::steady_clock::now();
    if (!snapshotWithImage(state, round.reply)) break;
    if (pixels == 0) {
      state.SkipWithError(("the shell's screenshot failed: " + shell.error()).c_str());
      break;
    }
    const double screenshot = std::chrono::duration<double, std::milli>(end - walked).count();
    snapshots.push_back(round.snapshotMs);
    plains.push_back(round.walkMs + screenshot);
    screenshots.push_back(screenshot);
  }
  const double snapshot = median(snapshots);
  const double plain = median(plains);
  state.counters["snapshotMs"] = snapshot;
  state.counters["walkAndScreenshotMs"] = plain;
  state.counters["screenshotMs"] = median(screenshots);
  state.counters["timesFaster"] = snapshot > 0 ? plain / snapshot : 0;
  state.counters["showingElements"] = static_cast<double>(elements);
  state.counters["screenshotPixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_SnapshotPairedWithWalkAndScreenshot)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

// A dialog started for the benchmark and stopped (SIGSTOP): a snapshot, a status and a hello
// about it, each timed. The counters are the slowest answer of each kind; every one must be
// within the bound of one application timeout (3 s) and the request's own work.
void BM_StoppedApplication(benchmark::State& state) {
  if (offTheDesktop(state)) return;
  pid_t dialog = -1;
  std::string program = "/usr/bin/zenity";
  std::vector<std::string> args = {program, "--info", "--title=Stopped", "--text=Stopped"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&dialog, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("cannot start zenity");
    return;
  }
  Server server;
  const std::string app = R"({"path":"/usr/bin/zenity"})";
  const std::string status = R"({"id":2,"op":"status","apps":[{"key":"d","app":)" + app + "}]}";
  const std::string snapshot = R"({"id":1,"op":"snapshot","app":)" + app + "}";
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    shown = server.exchange(snapshot).find("\"ok\":true") != std::string::npos;
    if (!shown) ::usleep(100000);
  }
  if (!shown) {
    ::kill(dialog, SIGKILL);
    ::waitpid(dialog, nullptr, 0);
    state.SkipWithError("the dialog did not show");
    return;
  }
  ::kill(dialog, SIGSTOP);
  const std::string requests[] = {snapshot, status, R"({"id":3,"op":"hello"})"};
  double slowest[3] = {0, 0, 0};
  double slowestCancel = 0;
  auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      server.exchange(requests[i]);
      slowest[i] = std::max(slowest[i], since(start));
    }
    // A snapshot waiting for the application, then a cancel: the time until both have replied.
    server.send(snapshot);
    ::usleep(300000);
    auto start = std::chrono::steady_clock::now();
    server.exchange(R"({"id":4,"op":"cancel"})", 2);
    slowestCancel = std::max(slowestCancel, since(start));
  }
  ::kill(dialog, SIGCONT);
  ::kill(dialog, SIGTERM);
  ::waitpid(dialog, nullptr, 0);
  state.counters["snapshotMaxMs"] = slowest[0];
  state.counters["statusMaxMs"] = slowest[1];
  state.counters["helloMaxMs"] = slowest[2];
  state.counters["cancelMaxMs"] = slowestCancel;
}
BENCHMARK(BM_StoppedApplication)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
