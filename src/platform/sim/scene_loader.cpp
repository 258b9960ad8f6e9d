#include "platform/sim/scene_loader.h"

#include <algorithm>

#include "platform/platform_factory.h"
#include "platform/sim/json_patch.h"
#include "platform/sim/scene_builder.h"

namespace drivane::platform::sim {
namespace {

// Deeper nesting than this is refused before parsing: the parser and the loader recurse.
constexpr int kMaxDepth = 200;

// Where the text first goes wrong, as line and column (both from 1), and what is wrong.
std::string syntaxError(std::string_view text, const json::ParseError& error) {
  std::size_t offset = std::min(error.offset, text.size());
  std::string what = error.trailing ? "Unexpected text after the scene." : error.message;
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

// The deepest nesting of arrays and objects, counted without parsing (strings skipped).
int nestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

json::Value parseSceneText(std::string_view text, const std::string& label) {
  // Too deep a scene is refused whatever else is wrong with it. A text that parses within the
  // limit nests no deeper, so the count is needed only when the parse fails.
  json::ParseError error;
  auto value = json::parse(text, &error, static_cast<std::size_t>(kMaxDepth));
  if (value) return std::move(*value);
  if (nestingDepth(text) > kMaxDepth) {
    throw SceneError(label + ": the scene nests deeper than " + std::to_string(kMaxDepth) +
                     " levels");
  }
  throw SceneError(label + ":" + syntaxError(text, error));
}

std::unique_ptr<Model> buildModel(json::Value& scene, const SceneSource& source,
                                  const Model* previous) {
  // A first build has nothing to leave untouched: no trial run, no copy of the scene.
  if (previous == nullptr) return SceneBuilder(source, nullptr, false).run(scene);
  // Check everything on a throwaway build first, so that a failure touches nothing of
  // `previous`. It works on the scene itself: the defaults it fills in are those the real build
  // would, and a scene that fails is thrown away.
  auto check = SceneBuilder(source, previous, false).run(scene);
  retireNodes(*check, nullptr);
  return SceneBuilder(source, previous, true).run(scene);
}

void fillDefaults(json::Value& scene, const SceneSource& source, const Model& built) {
  auto model = SceneBuilder(source, &built, false).run(scene);
  retireNodes(*model, nullptr);
}

std::string definitionPointer(const Node& node) {
  if (node.c.isWindow) return node.c.window != nullptr ? node.c.window->pointer : "";
  if (node.c.parent == nullptr) return "";
  return childPointer(childPointer(definitionPointer(*node.c.parent), "children"), node.c.slot);
}

json::Value encodeValue(const Value& value) {
  auto wrap = [](const char* key, json::Value inner) {
    json::Object object;
    object.emplace_back(key, std::move(inner));
    return json::Value(std::move(object));
  };
  if (auto* s = value.get<std::string>()) return json::Value(*s);
  if (auto* n = value.get<Number>()) {
    if (n->isBoolean) return json::Value(n->boolValue());
    if (n->isInteger) return json::Value(static_cast<long long>(n->integerValue()));
    return wrap("real", json::Value(n->value));
  }
  if (auto* p = value.get<Point>()) return wrap("point", json::Array{p->x, p->y});
  if (auto* s = value.get<Size>()) return wrap("size", json::Array{s->width, s->height});
  if (auto* r = value.get<Rect>()) {
    return wrap("rect", json::Array{r->origin.x, r->origin.y, r->size.width, r->size.height});
  }
  if (auto* r = value.get<Range>()) {
    return wrap("range", json::Array{static_cast<long long>(r->location),
                                     static_cast<long long>(r->length)});
  }
  if (auto* e = value.get<AXErrorValue>()) return wrap("axError", e->code);
  if (auto* e = value.get<Element>()) {
    if (auto* ref = e->as<AppRef>()) return wrap("app", ref->pid);
    if (auto* node = e->as<Node>()) {
      if (node->c.isWindow && node->c.window) return wrap("window", node->c.window->id);
      return wrap("element", node->c.name);
    }
    return wrap("opaque", "element");
  }
  if (auto* a = value.get<ValueArray>()) {
    json::Array out;
    for (const auto& item : *a) out.push_back(encodeValue(item));
    return json::Value(std::move(out));
  }
  if (auto* o = value.get<OpaqueValue>()) return wrap("opaque", o->description);
  if (auto* d = value.get<Dictionary>()) {
    json::Object out;
    for (const auto& [key, item] : *d) out.emplace_back(key, encodeValue(item));
    return wrap("dictionary", json::Value(std::move(out)));
  }
  return json::Value();
}

void retireNodes(Model& model, const Model* next) {
  for (const std::shared_ptr<Node>& node : model.nodes) {
    bool kept = false;
    if (next != nullptr) {
      const std::shared_ptr<Node>* listed = next->nodes.find(node->c.name);
      kept = listed != nullptr && *listed == node;
    }
    if (!kept) {
      node->alive = false;
      node->c.children.clear();
      node->c.attributes.clear();
      node->c.parent = nullptr;
      node->c.window = nullptr;
      node->c.app = nullptr;
    }
  }
}

}  // namespace drivane::platform::sim
