// Turns scene text into the desktop model: parsing with positions for syntax errors, defaults
// filled into the scene itself (so later patches can replace any documented field), and every
// value checked before anything is built.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/ax_names.h"
#include "platform/sim/scene_model.h"

namespace drivane::platform::sim {

struct SceneSource {
  std::string label = "<scene>";  // named in every error: the file path, or a test's label
  std::string folder;             // relative picture paths are resolved against it
};

// The shorthand keys of an element and the attribute each one gives. The loader reads them;
// the desktop writes a changed attribute back under the key the scene already uses.
struct Shorthand {
  const char* key;
  const char* attribute;
};
inline constexpr Shorthand kShorthands[] = {
    {"role", kAXRoleAttribute},         {"subrole", kAXSubroleAttribute},
    {"title", kAXTitleAttribute},       {"description", kAXDescriptionAttribute},
    {"value", kAXValueAttribute},       {"placeholder", kAXPlaceholderValueAttribute},
    {"focused", kAXFocusedAttribute},   {"enabled", kAXEnabledAttribute},
    {"selected", kAXSelectedAttribute}, {"expanded", kAXExpandedAttribute},
    {"help", kAXHelpAttribute},         {"identifier", kAXIdentifierAttribute},
};

// Parses scene text. Throws SceneError naming the line and column of a syntax error.
json::Value parseSceneText(std::string_view text, const std::string& label);

// Fills the defaults into `scene` and builds the model from it. Nodes of `previous` whose
// identity (scene id, else position) is still there are reused, so that element handles held
// across a change stay valid. Throws SceneError naming the JSON pointer of the fault; on a
// throw nothing of `previous` has been touched (`scene` may have defaults filled in).
std::unique_ptr<Model> buildModel(json::Value& scene, const SceneSource& source,
                                  const Model* previous);

// Fills the defaults into `scene`, which built `built` before (its pictures are taken from it
// rather than read again). Throws SceneError.
void fillDefaults(json::Value& scene, const SceneSource& source, const Model& built);

// Where `node` is defined in the scene (a JSON pointer); "" for a node that is gone.
std::string definitionPointer(const Node& node);

// The scene form of a platform value (the inverse of the typed-value rules of the loader).
json::Value encodeValue(const Value& value);

// Marks every node of `model` that `next` did not take over as gone and cuts its links, so
// that reference cycles between nodes cannot keep them alive.
void retireNodes(Model& model, const Model* next);

}  // namespace drivane::platform::sim
