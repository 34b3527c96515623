// Rules 19b and 20 across groups: borrowed headings and FILE_FSET
// references. Not judged yet: reports nothing.
#include "rule_modules_internal.h"

namespace borelith::detail {

void check_references(const ParsedFile&, const DictView&, FindingsMap&) {}

}  // namespace borelith::detail
