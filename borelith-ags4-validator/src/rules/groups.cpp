// Rules 13 to 18: the PROJ and TRAN groups and the UNIT, ABBR, TYPE and
// DICT supporting groups. Not judged yet: reports nothing.
#include "rule_modules_internal.h"

namespace borelith::detail {

void check_groups(const ParsedFile&, const DictView&, const CheckOptions&, FindingsMap&) {}

}  // namespace borelith::detail
