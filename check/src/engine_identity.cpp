/*
 * Gives this build's identity: the fixed name, the fingerprint constant and the caller's compat
 * text, which certificates are compared against.
 */
#include <borelith/check/engine_fingerprint.h>
#include <borelith/check/engine_identity.h>

namespace borelith {

std::string_view engine_fingerprint() { return detail::kEngineFingerprint; }

EngineIdentity engine_identity(std::optional<std::string> compat) {
  return EngineIdentity{std::string(kEngineName), std::string(engine_fingerprint()), std::move(compat)};
}

}  // namespace borelith
