/*
 * Gives an edition input's text: the resolved edition for auto, otherwise the forced edition.
 */
#include <borelith/core/sidecar.h>

namespace borelith {

const std::string& edition_text(const EditionInput& edition) {
  if (const auto* a = std::get_if<EditionAuto>(&edition)) return a->resolved;
  return std::get<EditionForced>(edition).edition;
}

}  // namespace borelith
