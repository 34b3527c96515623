// Rules 10a, 10b, 10c, 11a, 11b, 11c: key uniqueness, required fields,
// parent links and record links. Not judged yet: reports nothing.
#include "rule_modules_internal.h"

namespace borelith::detail {

void check_relational(const ParsedFile&, const DictView&, const CheckOptions&, FindingsMap&) {}

}  // namespace borelith::detail
