// What one check asks of a certificate.
#pragma once

#include <borelith/core/sidecar.h>

#include <filesystem>
#include <optional>
#include <string>

namespace borelith {

struct CheckRequest {
  std::string encoding;                // canonical name of the decoder
  std::optional<std::string> edition;  // the forced edition's name; none: automatic
  std::optional<CustomDictRef> custom_dict;
  bool include_warnings = false;
  bool include_fyi = false;
  // The source whose FILE/ folder is checked; present only with check_files.
  std::optional<std::filesystem::path> source_path;
};

}  // namespace borelith
