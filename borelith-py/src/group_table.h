// One (group code, table) pair of a `tables` argument, as the module's
// emit functions receive it: the code as the caller gave it (no trimming,
// no case change) and the table read in full from the caller's Arrow
// stream.
#pragma once

#include <memory>
#include <string>

#include <borelith/platform/arrow_table.h>

namespace borelith::py {

struct GroupTable {
  std::string code;
  std::shared_ptr<const arrow::Table> table;
};

}  // namespace borelith::py
