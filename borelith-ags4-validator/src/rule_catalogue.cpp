#include <borelith/validator/rule_catalogue.h>

#include <cstddef>

namespace borelith {

namespace detail {
// Defined by the source generated from rule_catalogue.json.
extern const unsigned char kRuleCatalogue[];
extern const std::size_t kRuleCatalogueSize;
}  // namespace detail

std::string_view rule_catalogue_json() {
  return {reinterpret_cast<const char*>(detail::kRuleCatalogue), detail::kRuleCatalogueSize};
}

}  // namespace borelith
