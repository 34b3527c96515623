// Who judges: the engine's name, its build fingerprint and an optional
// compatibility text. A certificate answers only a check whose identity is
// the one it was minted under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace borelith {

struct EngineIdentity {
  std::string validator;  // "borelith_ags4"
  std::string engine;     // the build fingerprint
  std::optional<std::string> compat;
};

// The engine's name, the validator every certificate of this build names.
inline constexpr std::string_view kEngineName = "borelith_ags4";

// 16 lower-case hex digits identifying the sources that decide a verdict
// (reader, value types, dictionary tables, rules, rule catalogue) of this
// build, independent of the release version.
std::string_view engine_fingerprint();

EngineIdentity engine_identity(std::optional<std::string> compat);

}  // namespace borelith
