#include "snapshot/snapshot_op.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "apps/app_matcher.h"
#include "ax/ax_tree.h"
#include "ax/ax_windows.h"
#include "capture/window_capture.h"
#include "common/runtime.h"
#include "snapshot/snapshot_store.h"
#include "system/system_state.h"

namespace drivane::SnapshotOp {
namespace {

constexpr double kMaxEdge = 1280;
// No picture has an edge below one pixel: a smaller limit (0, negative) counts as 1, so that the
// scale stays positive and node frames and image points keep their meaning.
constexpr double kMinEdge = 1;
constexpr std::int64_t kMaxNodes = 300;
// Backing scale assumed when the system reports no screen at all.
constexpr double kDefaultBackingScale = 2.0;

double intersectionArea(const platform::Rect& a, const platform::Rect& b) {
  // Rectangles with negative sizes count by their standardised form.
  auto span = [](double origin, double length) {
    return length < 0 ? std::pair(origin + length, origin) : std::pair(origin, origin + length);
  };
  auto [ax0, ax1] = span(a.origin.x, a.size.width);
  auto [ay0, ay1] = span(a.origin.y, a.size.height);
  auto [bx0, bx1] = span(b.origin.x, b.size.width);
  auto [by0, by1] = span(b.origin.y, b.size.height);
  double width = std::min(ax1, bx1) - std::max(ax0, bx0);
  double height = std::min(ay1, by1) - std::max(ay0, by0);
  if (!(width > 0) || !(height > 0)) return 0;
  return width * height;
}

// The screen showing most of `rect` (global, top-left origin); ties go to the earlier screen and
// a rectangle on no screen gets the first one. None when the system reports no screen.
std::optional<platform::Screen> screen(const platform::Rect& rect) {
  const std::vector<platform::Screen> screens = thePlatform().windowServer().screens();
  if (screens.empty()) return std::nullopt;

  // Screen frames have their origin at the bottom left of the primary (first) screen.
  platform::Rect converted = rect;
  converted.origin.y = screens.front().frame.maxY() - rect.maxY();

  std::size_t choice = 0;
  double choiceArea = intersectionArea(screens[0].frame, converted);
  for (std::size_t i = 1; i < screens.size(); ++i) {
    double area = intersectionArea(screens[i].frame, converted);
    if (area > choiceArea) {
      choice = i;
      choiceArea = area;
    }
  }
  return screens[choice];
}

// Halves away from zero; values beyond the integer range saturate rather than overflow.
std::int64_t roundToPixels(double value) {
  double rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  constexpr double kLimit = 9.2e18;
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

json::Object run(const Args& args) {
  SystemState::requireActionable();
  const AppMatch match = AppMatcher::parse(args.object("app"));
  const std::int32_t pid = AppMatcher::pick(match).pid;
  const AXWin window = AXWindows::target(pid, args.int64("window"));

  const double edge =
      std::max(kMinEdge, std::min(args.number("maxEdge").value_or(kMaxEdge), kMaxEdge));
  const std::optional<platform::Screen> shown = screen(window.frame);
  const double backing = shown ? shown->backingScale : kDefaultBackingScale;
  double longest = std::max(window.frame.size.width, window.frame.size.height);
  if (longest <= 1.0) longest = 1.0;
  const double scale = std::min(edge / longest, backing);
  const std::int64_t maxNodes = std::min(args.int64("maxNodes").value_or(kMaxNodes), kMaxNodes);

  // The size of the picture sent, which has at least one pixel a side however thin or small
  // the window: a side that rounds to 0 is drawn 1 pixel wide.
  const std::int64_t width =
      std::max<std::int64_t>(1, roundToPixels(window.frame.size.width * scale));
  const std::int64_t height =
      std::max<std::int64_t>(1, roundToPixels(window.frame.size.height * scale));

  // The picture is taken while the walk waits for the application (they share nothing); the
  // permission and the capture's outcome are still looked at after the walk, as if it were
  // taken then.
  const bool image = args.boolean("image", true);
  std::optional<WindowCapture::Early> picture;
  if (image) picture.emplace(window, width, height);

  AXTreeResult tree = AXTree::walk(window, scale, maxNodes);

  std::string id = Snapshots::nextId();
  Snapshots::store(
      Snap{id, pid, window.id, window.element, window.frame.size, scale, std::move(tree.refs)});

  // Built by moves: a braced list would copy every entry, the whole node list included.
  json::Object reply;
  reply.reserve(7);
  reply.emplace_back("snapshotId", std::move(id));
  reply.emplace_back("windowId", window.id);
  reply.emplace_back("title", window.title);
  reply.emplace_back("nodes", std::move(tree.nodes));
  reply.emplace_back("imageWidth", width);
  reply.emplace_back("imageHeight", height);
  if (!image) return reply;

  SystemState::requireScreenRecording();
  reply.emplace_back("imageBase64", json::Verbatim{picture->png()});
  return reply;
}

}  // namespace drivane::SnapshotOp
