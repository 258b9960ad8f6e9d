/*
 * Applies JSON Patch operations to a JSON tree. Each path is split into unescaped tokens, the
 * tokens are followed from the root to a value or to its parent, and the operation then reads or
 * changes the tree there. The operations of a patch run in order on a working copy, each seeing
 * the result of those before it, and the copy replaces the document only after the last one
 * succeeded. Failures travel as PatchError, with the position of the operation counted from 0.
 */
#include "platform/sim/json_patch.h"

#include <charconv>

namespace drivane::platform::sim {
namespace {

// Goes through the token once, so the "~" of an escape just written is not escaped again: "a/b~c"
// becomes "a~1b~0c".
std::string escapeToken(std::string_view token) {
  std::string out;
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// An array index token: "0" or digits without a leading zero; "-" is handled by callers.
bool arrayIndex(const std::string& token, std::size_t& index) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return false;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
  }
  // Digits alone do not guarantee a fit: from_chars reports a number too large for size_t, and the
  // token is then refused.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  return ec == std::errc() && end == token.data() + token.size();
}

// The result points into `parent` and holds only until that container changes. A scalar has no
// children, and "-" names no existing array element, so both give null.
json::Value* child(json::Value& parent, const std::string& token) {
  if (parent.isObject()) {
    for (auto& [key, value] : parent.asObject()) {
      if (key == token) return &value;
    }
    return nullptr;
  }
  if (parent.isArray()) {
    std::size_t index = 0;
    if (!arrayIndex(token, index) || index >= parent.asArray().size()) return nullptr;
    return &parent.asArray()[index];
  }
  return nullptr;
}

// Follows the first `count` tokens, so passing one less than all of them yields the parent. Null
// comes back as soon as a token leads nowhere.
json::Value* resolveTokens(json::Value& document, const std::vector<std::string>& tokens,
                           std::size_t count) {
  json::Value* at = &document;
  for (std::size_t i = 0; i < count && at != nullptr; ++i) at = child(*at, tokens[i]);
  return at;
}

const std::string& member(const json::Value& operation, const char* key, int position) {
  const json::Value* value = operation.find(key);
  if (value == nullptr || !value->isString()) {
    throw PatchError("operation " + std::to_string(position) + ": \"" + key +
                     "\" must be a string");
  }
  return value->asString();
}

json::Value removeAt(json::Value& document, const std::string& pointer) {
  auto tokens = splitPointer(pointer);
  // Also keeps `tokens.size() - 1` and `tokens.back()` below valid.
  if (tokens.empty()) throw PatchError("cannot remove the whole document");
  json::Value* parent = resolveTokens(document, tokens, tokens.size() - 1);
  if (parent == nullptr) throw PatchError("no value at " + pointer);
  const std::string& last = tokens.back();
  if (parent->isObject()) {
    auto& object = parent->asObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (it->first == last) {
        // Moved out before the erase, which destroys the slot; a "move" operation needs the value
        // afterwards.
        json::Value removed = std::move(it->second);
        object.erase(it);
        return removed;
      }
    }
  } else if (parent->isArray()) {
    std::size_t index = 0;
    auto& array = parent->asArray();
    if (arrayIndex(last, index) && index < array.size()) {
      json::Value removed = std::move(array[index]);
      array.erase(array.begin() + static_cast<std::ptrdiff_t>(index));
      return removed;
    }
  }
  throw PatchError("no value at " + pointer);
}

void addAt(json::Value& document, const std::string& pointer, json::Value value) {
  auto tokens = splitPointer(pointer);
  if (tokens.empty()) {
    document = std::move(value);
    return;
  }
  json::Value* parent = resolveTokens(document, tokens, tokens.size() - 1);
  if (parent == nullptr) throw PatchError("no parent for " + pointer);
  const std::string& last = tokens.back();
  if (parent->isObject()) {
    for (auto& [key, existing] : parent->asObject()) {
      if (key == last) {
        // Adding to an existing member overwrites it in its place, so no second member of that
        // name arises.
        existing = std::move(value);
        return;
      }
    }
    parent->asObject().emplace_back(last, std::move(value));
    return;
  }
  if (parent->isArray()) {
    auto& array = parent->asArray();
    if (last == "-") {
      array.push_back(std::move(value));
      return;
    }
    std::size_t index = 0;
    // An index equal to the size is allowed and appends: in an array of 3, index 3 works and 4 is
    // refused. A lower one shifts the later elements up by one.
    if (!arrayIndex(last, index) || index > array.size()) {
      throw PatchError("bad array index in " + pointer);
    }
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    return;
  }
  throw PatchError("parent of " + pointer + " is neither an object nor an array");
}

void applyOne(json::Value& document, const json::Value& operation, int position) {
  if (!operation.isObject()) {
    throw PatchError("operation " + std::to_string(position) + " is not an object");
  }
  const std::string& op = member(operation, "op", position);
  const std::string& path = member(operation, "path", position);
  const json::Value* value = operation.find("value");
  // Called only by the operations that use a value, so "remove", "move" and "copy" pass without
  // one.
  auto needValue = [&] {
    if (value == nullptr) {
      throw PatchError("operation " + std::to_string(position) + ": \"" + op +
                       "\" needs a \"value\"");
    }
  };
  try {
    if (op == "add") {
      needValue();
      addAt(document, path, *value);
    } else if (op == "remove") {
      removeAt(document, path);
    } else if (op == "replace") {
      needValue();
      json::Value* target = resolvePointer(document, path);
      if (target == nullptr) throw PatchError("no value at " + path);
      *target = *value;
    } else if (op == "move" || op == "copy") {
      const std::string& from = member(operation, "from", position);
      // The check for "/" right after the prefix keeps whole tokens apart: "/a" to "/a/b" is
      // refused, "/a" to "/ab" is not.
      if (op == "move" && path.size() > from.size() && path.compare(0, from.size(), from) == 0 &&
          path[from.size()] == '/') {
        throw PatchError("cannot move " + from + " into itself");
      }
      json::Value taken;
      if (op == "move") {
        taken = removeAt(document, from);
      } else {
        json::Value* source = resolvePointer(document, from);
        if (source == nullptr) throw PatchError("no value at " + from);
        taken = *source;
      }
      // For a move, `path` is resolved after the removal: "/0" to "/2" in [a, b, c] first leaves
      // [b, c], then gives [b, c, a].
      addAt(document, path, std::move(taken));
    } else if (op == "test") {
      needValue();
      json::Value* target = resolvePointer(document, path);
      if (target == nullptr || !(*target == *value)) throw PatchError("test failed at " + path);
    } else {
      throw PatchError("unknown op \"" + op + "\"");
    }
  } catch (const PatchError& error) {
    std::string text = error.what();
    // Messages from `member` and `needValue` already carry the position; rethrowing them as they
    // are avoids a second prefix.
    if (text.rfind("operation ", 0) == 0) throw;
    throw PatchError("operation " + std::to_string(position) + " (" + op + "): " + text);
  }
}

}  // namespace

std::vector<std::string> splitPointer(std::string_view pointer) {
  std::vector<std::string> tokens;
  if (pointer.empty()) return tokens;
  if (pointer[0] != '/') {
    throw PatchError("pointer \"" + std::string(pointer) + "\" does not start with \"/\"");
  }
  std::string token;
  // Runs one past the end so that the last token is stored too: "/a/" gives "a" and an empty
  // token, and "/" gives one empty token.
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    if (i == pointer.size() || pointer[i] == '/') {
      tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    char c = pointer[i];
    if (c == '~') {
      char next = i + 1 < pointer.size() ? pointer[i + 1] : '\0';
      if (next == '0') {
        token += '~';
      } else if (next == '1') {
        token += '/';
      } else {
        throw PatchError("bad escape in pointer \"" + std::string(pointer) + "\"");
      }
      ++i;
    } else {
      token += c;
    }
  }
  return tokens;
}

std::string childPointer(std::string_view parent, std::string_view token) {
  return std::string(parent) + "/" + escapeToken(token);
}

std::string childPointer(std::string_view parent, std::size_t index) {
  return std::string(parent) + "/" + std::to_string(index);
}

// The empty pointer has no tokens and therefore yields the document itself.
json::Value* resolvePointer(json::Value& document, std::string_view pointer) {
  auto tokens = splitPointer(pointer);
  return resolveTokens(document, tokens, tokens.size());
}

void applyPatch(json::Value& document, const json::Value& patch) {
  json::Value working = document;
  if (patch.isObject()) {
    applyOne(working, patch, 0);
  } else if (patch.isArray()) {
    int position = 0;
    for (const auto& operation : patch.asArray()) applyOne(working, operation, position++);
  } else {
    throw PatchError("a patch is an array of operations or one operation object");
  }
  document = std::move(working);
}

}  // namespace drivane::platform::sim
