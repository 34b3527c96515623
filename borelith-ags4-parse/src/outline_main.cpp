// borelith-outline FILE [ENCODING]: reads an AGS4 file and prints its groups
// with their headings and row counts, or the reason it cannot be read.
#include <borelith/parse/reader.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
  // Exit codes are kept apart: 2 for bad usage, 3 when the file cannot be opened, 4 when parsing
  // fails, 5 for an unknown encoding name, and 0 on success.
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: borelith-outline FILE [ENCODING]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 3;
  }
  std::ostringstream buf;
  // The whole file is read into memory in binary mode, so line-end bytes reach the parser
  // unchanged.
  buf << in.rdbuf();
  const std::string bytes = buf.str();

  borelith::ParseOptions options;
  options.allow_replacement = true;
  if (argc == 3) {
    // A null result means the name was not recognised; without a second argument the options keep
    // their default encoding.
    options.encoding = borelith::resolve_encoding(std::string_view(argv[2]));
    if (options.encoding == nullptr) {
      std::cerr << "unknown encoding " << argv[2] << "\n";
      return 5;
    }
  }
  auto doc = borelith::parse_ags4(bytes, options);
  // A parse failure is reported on standard output beside the file name, not on standard error.
  if (!doc) {
    std::cout << argv[1] << ": " << doc.error().message() << "\n";
    return 4;
  }
  std::cout << argv[1] << ": " << doc->group_order.size() << " groups, " << doc->record_count << " records\n";
  for (const auto& code : doc->group_order) {
    // Every code in group_order is dereferenced through group() without a null check, so each
    // listed code must have a group.
    const auto& g = *doc->group(code);
    std::cout << "  " << code << " (line " << g.group_line << "): " << g.rows.size() << " rows; ";
    // Headings are comma-separated, with no separator before the first.
    for (std::size_t i = 0; i < g.headings.size(); ++i) std::cout << (i ? ", " : "") << g.headings[i];
    std::cout << "\n";
  }
  return 0;
}
