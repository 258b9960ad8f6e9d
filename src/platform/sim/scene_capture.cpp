/*
 * Reads what windows have in common: layer, alpha, visibility, picture and the way a capture of
 * them answers. Defaults for the first three are written back into the scene, while an absent
 * picture or capture leaves the caller's values alone. Decoded pictures are shared by resolved
 * path, within one build and with the previous model.
 */
#include "platform/sim/scene_builder.h"

#include <limits>

#include "platform/sim/json_patch.h"
#include "platform/sim/png_file.h"

namespace drivane::platform::sim {
namespace {

constexpr const char* kCaptureDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr std::int64_t kUserDeclined = -3801;

}  // namespace

// Takes a bare word for a fixed outcome or an object for a custom error. {"error": "busy"} gives
// outcome Error with the text "busy", the domain above and code -3802; "code" and "domain" each
// replace just their own part. The delay stays 0 here, since it comes from a key of its own.
CaptureSpec SceneBuilder::capture(const json::Value& v, const std::string& pointer) const {
  CaptureSpec spec;
  if (v.isString()) {
    const std::string& s = v.asString();
    if (s == "image") {
      spec.outcome = CaptureOutcome::Image;
    } else if (s == "declined") {
      spec.outcome = CaptureOutcome::Declined;
      spec.error = {kCaptureDomain, kUserDeclined,
                    "The user declined TCCs for application, window, display capture"};
    } else if (s == "never") {
      spec.outcome = CaptureOutcome::Never;
    } else if (s == "vanished") {
      spec.outcome = CaptureOutcome::Vanished;
    } else if (s == "null") {
      spec.outcome = CaptureOutcome::Null;
    } else {
      fail(pointer,
           "expected \"image\", \"declined\", \"never\", \"vanished\", \"null\" or "
           "{\"error\": text}");
    }
    return spec;
  }
  if (!v.isObject()) fail(pointer, "expected a capture outcome");
  keys(v, pointer, {"error", "code", "domain"});
  const json::Value* text = v.find("error");
  if (text == nullptr) fail(childPointer(pointer, "error"), "missing required key \"error\"");
  spec.outcome = CaptureOutcome::Error;
  spec.error.localizedDescription = string(*text, childPointer(pointer, "error"));
  spec.error.domain = kCaptureDomain;
  spec.error.code = -3802;
  if (const json::Value* code = v.find("code")) {
    spec.error.code =
        integer(*code, childPointer(pointer, "code"), std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::max());
  }
  if (const json::Value* domain = v.find("domain")) {
    spec.error.domain = string(*domain, childPointer(pointer, "domain"));
  }
  return spec;
}

// Looks in this build's pictures first, then in the previous model, and reads the disk last.
// `path` returns the resolved name, which the caller stores and later builds compare against, so
// both sides must resolve alike: "a.png" in folder "/scenes" becomes "/scenes/a.png".
std::shared_ptr<const Image> SceneBuilder::picture(const json::Value& v, const std::string& pointer,
                                                   std::string& path) {
  path = string(v, pointer);
  // Without this check an empty name would resolve to the folder itself.
  if (path.empty()) fail(pointer, "expected a file path");
  if (path[0] != '/' && !source_.folder.empty()) path = source_.folder + "/" + path;
  if (auto cached = pictures_.find(path); cached != pictures_.end()) return cached->second;
  // A picture the previous model still holds is taken over without looking at the file, so a PNG
  // changed on disk under the same path is not picked up here.
  if (previous_ != nullptr) {
    for (const auto& app : previous_->apps) {
      for (const auto& window : app->windows) {
        if (window->picturePath == path && window->picture)
          return pictures_[path] = window->picture;
      }
    }
    for (const auto& other : previous_->otherWindows) {
      if (other.picturePath == path && other.picture) return pictures_[path] = other.picture;
    }
  }
  std::string error;
  auto image = readPng(path, error);
  if (!image) fail(pointer, "cannot read picture \"" + path + "\": " + error);
  return pictures_[path] = std::make_shared<const Image>(std::move(*image));
}

void SceneBuilder::windowCommon(json::Value& v, const std::string& pointer,
                                std::optional<std::int64_t>& layer, std::optional<double>& alpha,
                                bool& onScreen, std::string& picturePath,
                                std::shared_ptr<const Image>& image, CaptureSpec& spec) {
  auto at = [&](const char* key) { return childPointer(pointer, key); };
  const json::Value& layerValue = orDefault(v, "layer", 0);
  // Null differs from an absent key: absent gives layer 0, null gives a window without any layer.
  // Alpha works the same way with default 1.
  if (layerValue.isNull()) {
    layer.reset();
  } else {
    layer = integer(layerValue, at("layer"), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max());
  }
  const json::Value& alphaValue = orDefault(v, "alpha", 1);
  if (alphaValue.isNull()) {
    alpha.reset();
  } else {
    alpha = number(alphaValue, at("alpha"));
  }
  onScreen = boolean(orDefault(v, "onScreen", true), at("onScreen"));
  if (const json::Value* x = v.find("picture")) image = picture(*x, at("picture"), picturePath);
  if (const json::Value* x = v.find("capture")) spec = capture(*x, at("capture"));
  // Must follow the capture line, which replaces the whole spec and would reset the delay to 0.
  // Given alone, it delays the outcome `spec` already had.
  if (const json::Value* x = v.find("captureDelay")) spec.delay = seconds(*x, at("captureDelay"));
}

}  // namespace drivane::platform::sim
