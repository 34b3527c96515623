#include <borelith/platform/io_error.h>

#include <string.h>

namespace borelith {

IoError IoError::from_errno(int code) {
  char buf[256];
  // The GNU strerror_r returns the description, which may or may not live in
  // `buf`.
  const char* text = strerror_r(code, buf, sizeof buf);
  return IoError{code, text};
}

std::string IoError::message() const {
  if (code == 0) return text;
  return text + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(int code) { return IoError::from_errno(code).message(); }

std::string path_in_message(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if (c == '\0') out += "\\0"; else out += c;
  }
  return out;
}

}  // namespace borelith
