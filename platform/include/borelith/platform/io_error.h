// An operating-system I/O failure as a value: the error number and the
// system's own description, so that callers can both show it and map it back
// to the matching error kind (a missing folder, a refused permission, ...).
#pragma once

#include <string>
#include <string_view>

namespace borelith {

struct IoError {
  int code = 0;      // errno; 0 for a failure the system did not report
  std::string text;  // the system's description, or our own for code 0

  // An error from an errno value, described by the system.
  static IoError from_errno(int code);

  // "No such file or directory (os error 2)"; without a code, `text` alone.
  std::string message() const;
};

// The system's description of `code`, " (os error ", the code and ")".
std::string os_error_text(int code);

// A path as a message names it: as given, except that a NUL byte, which no
// file name can hold and a terminal would not show, is written as \0.
std::string path_in_message(std::string_view path);

}  // namespace borelith
