#include <borelith/parse/parse_error.h>

namespace borelith {

std::string ParseError::message() const {
  switch (kind) {
    case Kind::NotAgs4:
    case Kind::Structure:
      return detail;
    case Kind::UnsupportedEdition:
      return "unsupported AGS edition " + detail;
    case Kind::NotUtf8:
      return "input is not valid UTF-8";
    case Kind::TooLarge:
      return "file too large: decoded text exceeds the 4 GiB span space";
  }
  return detail;
}

}  // namespace borelith
