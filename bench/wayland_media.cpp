// The GNOME Wayland backend's pictures and input, in process, on the private GNOME session:
// a window's picture through the compositor's screen cast and PipeWire (the first one, with
// the stream's set-up, and the next ones from the kept stream), the picture after an action,
// a click (pointer motion in the window's stream, press, release) and 20 characters of text by
// key and through GTK's Unicode entry. What is timed is this program's part: the calls to the
// compositor until it has taken the events, not the application's handling of them.
//
// Needs the private session: scripts/gnome-desktop.sh build/release/bench/bench_wayland_media
#include <gio/gio.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "platform/wayland/remote_input.h"
#include "platform/wayland/window_capture.h"

namespace {

using drivane::platform::wayland::RemoteInput;
using drivane::platform::wayland::WindowCapture;

std::int32_t appPid(const std::string& name) {
  const char* list = std::getenv("DRIVANE_DESKTOP_APPS");
  std::istringstream words(list != nullptr ? list : "");
  std::string word;
  while (words >> word) {
    if (word.rfind(name + "=", 0) == 0) return std::stoi(word.substr(name.size() + 1));
  }
  return 0;
}

struct Window {
  std::uint64_t id = 0;
  int frameX = 0, frameY = 0, width = 0, height = 0;  // the frame within the surface
};

// The application's window as the session's extension lists it.
std::optional<Window> windowOf(std::int32_t pid, bool activate = false) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  std::optional<Window> found;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.drivane.Windows", "/org/drivane/Windows", "org.drivane.Windows", "GetWindows",
      nullptr, G_VARIANT_TYPE("(aa{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply != nullptr) {
    GVariant* list = g_variant_get_child_value(reply, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    while (GVariant* entry = g_variant_iter_next_value(&iter)) {
      gint32 owner = 0;
      g_variant_lookup(entry, "pid", "i", &owner);
      if (owner == pid && !found) {
        Window window;
        int fx = 0, fy = 0, bx = 0, by = 0, bw = 0, bh = 0;
        g_variant_lookup(entry, "id", "t", &window.id);
        g_variant_lookup(entry, "frame", "(iiii)", &fx, &fy, &window.width, &window.height);
        g_variant_lookup(entry, "buffer", "(iiii)", &bx, &by, &bw, &bh);
        window.frameX = fx - bx;
        window.frameY = fy - by;
        found = window;
      }
      g_variant_unref(entry);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
  }
  if (found && activate) {
    GVariant* done = g_dbus_connection_call_sync(
        bus, "org.drivane.Windows", "/org/drivane/Windows", "org.drivane.Windows", "Activate",
        g_variant_new("(t)", found->id), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (done != nullptr) g_variant_unref(done);
  }
  g_object_unref(bus);
  return found;
}

std::optional<Window> factory(benchmark::State& state, bool activate = false) {
  std::optional<Window> window = windowOf(appPid("gtk3-widget-factory"), activate);
  if (!window) state.SkipWithError("no private GNOME session (run under scripts/gnome-desktop.sh)");
  return window;
}

WindowCapture::Area frameOf(const Window& window) {
  return {window.frameX, window.frameY, window.width, window.height};
}

void BM_WaylandPictureFirst(benchmark::State& state) {
  std::optional<Window> window = factory(state);
  std::string error;
  std::unique_ptr<WindowCapture> capture = WindowCapture::start(error);
  if (!window || !capture) return;
  for (auto _ : state) {
    WindowCapture::Result result =
        capture->capture(window->id, frameOf(*window), std::chrono::seconds(5));
    if (!result.image) return state.SkipWithError(result.error->localizedDescription.c_str());
    state.PauseTiming();
    capture->forget(window->id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WaylandPictureFirst)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WaylandPictureKept(benchmark::State& state) {
  std::optional<Window> window = factory(state);
  std::string error;
  std::unique_ptr<WindowCapture> capture = WindowCapture::start(error);
  if (!window || !capture) return;
  capture->capture(window->id, frameOf(*window), std::chrono::seconds(5));
  for (auto _ : state) {
    WindowCapture::Result result =
        capture->capture(window->id, frameOf(*window), std::chrono::seconds(5));
    if (!result.image) return state.SkipWithError(result.error->localizedDescription.c_str());
    benchmark::DoNotOptimize(result.image->pixels.data());
  }
}
BENCHMARK(BM_WaylandPictureKept)->Unit(benchmark::kMillisecond)->Iterations(50);

// A click on the factory's background (below its first column of check buttons), then the
// picture that shows its effect.
void BM_WaylandPictureAfterClick(benchmark::State& state) {
  std::optional<Window> window = factory(state, true);
  std::string error;
  std::unique_ptr<WindowCapture> capture = WindowCapture::start(error);
  std::unique_ptr<RemoteInput> input = RemoteInput::start(error);
  if (!window || !capture || !input) return;
  capture->capture(window->id, frameOf(*window), std::chrono::seconds(5));
  input->pointerMotion(window->id, window->frameX + 200, window->frameY + 545, error);
  for (auto _ : state) {
    state.PauseTiming();
    input->button(RemoteInput::kButtonLeft, true, error);
    input->button(RemoteInput::kButtonLeft, false, error);
    const auto clicked = std::chrono::steady_clock::now();
    state.ResumeTiming();
    WindowCapture::Result result =
        capture->capture(window->id, frameOf(*window), std::chrono::seconds(1), clicked);
    if (!result.image) return state.SkipWithError(result.error->localizedDescription.c_str());
  }
}
BENCHMARK(BM_WaylandPictureAfterClick)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_WaylandClick(benchmark::State& state) {
  std::optional<Window> window = factory(state, true);
  std::string error;
  std::unique_ptr<RemoteInput> input = RemoteInput::start(error);
  if (!window || !input) return;
  input->pointerMotion(window->id, window->frameX + 200, window->frameY + 545, error);
  for (auto _ : state) {
    if (!input->pointerMotion(window->id, window->frameX + 200, window->frameY + 545, error) ||
        !input->button(RemoteInput::kButtonLeft, true, error) ||
        !input->button(RemoteInput::kButtonLeft, false, error)) {
      return state.SkipWithError(error.c_str());
    }
  }
}
BENCHMARK(BM_WaylandClick)->Unit(benchmark::kMillisecond)->Iterations(50);

// 20 characters into mousepad's document: by key (ASCII on the US layout) or all through the
// Unicode entry (Japanese).
void typeInto(benchmark::State& state, const std::u32string& text) {
  std::optional<Window> pad = windowOf(appPid("mousepad"), true);
  std::string error;
  std::unique_ptr<RemoteInput> input = RemoteInput::start(error);
  if (!pad || !input) return state.SkipWithError("no private GNOME session with mousepad");
  input->wake(error);
  for (auto _ : state) {
    for (char32_t character : text) {
      if (!input->typeCharacter(character, error)) return state.SkipWithError(error.c_str());
    }
  }
}
void BM_WaylandType20ByKey(benchmark::State& state) {
  typeInto(state, U"abcdefghij0123456789");
}
BENCHMARK(BM_WaylandType20ByKey)->Unit(benchmark::kMillisecond)->Iterations(10);
void BM_WaylandType20ByUnicodeEntry(benchmark::State& state) {
  typeInto(state, U"日本語の文字を二十字打つための試験用の文");
}
BENCHMARK(BM_WaylandType20ByUnicodeEntry)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
