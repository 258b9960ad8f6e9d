// JSON Pointer (RFC 6901) and JSON Patch (RFC 6902) over the program's JSON values.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace drivane::platform::sim {

class PatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The reference tokens of a pointer ("" is the whole document). Throws PatchError.
std::vector<std::string> splitPointer(std::string_view pointer);
// The pointer of a member or index below `parent`.
std::string childPointer(std::string_view parent, std::string_view token);
std::string childPointer(std::string_view parent, std::size_t index);

// The value a pointer names, or nullptr when it names nothing.
json::Value* resolvePointer(json::Value& document, std::string_view pointer);

// Applies one patch document (an array of operations, or a single operation object) to
// `document`, all or nothing: on failure the document is unchanged and PatchError says which
// operation failed and why.
void applyPatch(json::Value& document, const json::Value& patch);

}  // namespace drivane::platform::sim
