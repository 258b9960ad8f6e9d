// Builds the desktop model from a scene: every value is checked and turned into the platform's
// own types. One builder makes one model; its member functions are spread over one source file
// per area of the scene (named below), so that a new scene feature lands in one small file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "platform/sim/scene_loader.h"
#include "platform/sim/scene_model.h"

namespace drivane::platform::sim {

class SceneBuilder {
 public:
  // `reuse`: take over the nodes of `previous` whose identity is still in the scene.
  SceneBuilder(const SceneSource& source, const Model* previous, bool reuse);
  ~SceneBuilder();
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  // Fills the defaults into `scene` and builds the model. Throws SceneError.
  std::unique_ptr<Model> run(json::Value& scene);

 private:
  // Checks and plain values (scene_builder.cpp)
  [[noreturn]] void fail(const std::string& pointer, const std::string& what) const;
  json::Value& orDefault(json::Value& object, std::string_view key, json::Value fallback);
  void keys(const json::Value& object, const std::string& pointer,
            std::initializer_list<std::string_view> allowed) const;
  void keysOf(const json::Value& object, const std::string& pointer,
              const std::vector<std::string>& allowed) const;
  void object(const json::Value& v, const std::string& pointer) const;
  void array(const json::Value& v, const std::string& pointer) const;
  const std::string& string(const json::Value& v, const std::string& pointer) const;
  bool boolean(const json::Value& v, const std::string& pointer) const;
  double number(const json::Value& v, const std::string& pointer) const;
  std::int64_t integer(const json::Value& v, const std::string& pointer, std::int64_t min,
                       std::int64_t max) const;
  double seconds(const json::Value& v, const std::string& pointer) const;
  std::vector<double> numbers(const json::Value& v, const std::string& pointer, std::size_t count,
                              const char* what) const;
  Rect rect(const json::Value& v, const std::string& pointer) const;
  Point point(const json::Value& v, const std::string& pointer) const;
  std::vector<std::string> strings(const json::Value& v, const std::string& pointer) const;
  std::string absolutePath(const json::Value& v, const std::string& pointer) const;
  // The node for `name` as the index holds it; null when the name is taken.
  const std::shared_ptr<Node>* acquire(const std::string& name);
  void stack(json::Value& scene, const std::string& pointer);

  // Typed attribute values (scene_values.cpp)
  Value typed(const json::Value& v, const std::string& pointer) const;
  Dictionary dictionary(const json::Value& v, const std::string& pointer) const;
  StoredAttribute attribute(const std::string& name, const json::Value& v,
                            const std::string& pointer) const;
  // The same for a string, boolean or number, which cannot be at fault; none for other values.
  static std::optional<StoredAttribute> plainAttribute(const std::string& name,
                                                       const json::Value& v);
  // A frame that is [x, y, width, height] with no negative size; none for anything else.
  static std::optional<Rect> plainRect(const json::Value& v);
  Failures failures(const json::Value& v, const std::string& pointer) const;

  // System facts and screens (scene_system.cpp)
  void system(json::Value& v, const std::string& pointer);
  void permission(json::Value& v, const std::string& pointer, const char* flagKey, bool& flag,
                  bool& promptGrants);
  void layout(const json::Value& v, const std::string& pointer);
  static std::u16string utf16(const std::string& utf8);
  void screens(json::Value& v, const std::string& pointer);

  // Captures and pictures (scene_capture.cpp)
  CaptureSpec capture(const json::Value& v, const std::string& pointer) const;
  std::shared_ptr<const Image> picture(const json::Value& v, const std::string& pointer,
                                       std::string& path);
  void windowCommon(json::Value& v, const std::string& pointer, std::optional<Value>& layer,
                    std::optional<Value>& alpha, bool& onScreen, std::string& picturePath,
                    std::shared_ptr<const Image>& image, CaptureSpec& spec, CaptureSpec& content);

  // Applications, windows and elements (scene_apps.cpp)
  void app(json::Value& v, const std::string& pointer);
  void decodeApp(App& a, const json::Value& v, const std::string& pointer);
  void window(json::Value& v, const std::string& pointer, App& a);
  void children(const json::Value& v, Node& parent, const std::string& path);
  void element(const json::Value& v, Node& parent, const std::string& path);
  // Decodes a node's definition once every node exists; its place in the scene is worked out
  // only when a fault or a nested value needs it.
  void decodeNode(Node& node, const json::Value& v);
  void otherWindow(json::Value& v, const std::string& pointer);

  // Installed bundles and their open answers (scene_bundles.cpp)
  void bundle(json::Value& v, const std::string& pointer);
  OpenAnswer openAnswer(const json::Value& v, const std::string& pointer,
                        std::initializer_list<const char*> otherKeys) const;
  void otherOpen(const json::Value& v, const std::string& pointer);
  void checkStartingApp(const json::Value& app, const std::string& pointer) const;

  const SceneSource& source_;
  const Model* previous_;
  bool reuse_;
  std::unique_ptr<Model> model_;
  std::vector<std::pair<Node*, const json::Value*>> pendingNodes_;
  // The first element of each application (in scene order) whose focused flag is true.
  std::vector<std::pair<const App*, const Node*>> focused_;
  std::vector<std::tuple<App*, const json::Value*, std::string>> pendingApps_;
  std::vector<std::tuple<Node*, std::size_t, std::string, std::string>> pendingRefs_;
  std::vector<std::uint32_t> windowIds_;
  std::vector<std::uint32_t> otherIds_;
  std::unordered_map<std::string, std::shared_ptr<const Image>> pictures_;
};

}  // namespace drivane::platform::sim
