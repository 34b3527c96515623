// Reading the XML parts of a workbook (expat), fed in chunks as they are
// inflated, with the limits that keep hostile input cheap: a document type
// declaration (and with it every entity definition) is refused, elements
// nest at most kMaxDepth deep, and no single piece of markup or text runs
// longer than kMaxRun bytes, which bounds what the parser itself buffers.
//
// Element and attribute names reach the handler without their namespace
// prefix ("x:c" and "c" alike are "c").
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <borelith/platform/expected.h>

namespace borelith::excel {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes` holds name and value pairs, ended by a null name. A
  // handler fails the whole read by returning a text.
  virtual Expected<void, std::string> start(std::string_view name, const char** attributes) = 0;
  virtual Expected<void, std::string> end(std::string_view name) = 0;
  // Character data, possibly in several pieces.
  virtual void text(std::string_view chars) { (void)chars; }
};

// The value of the attribute called `name` (without prefix), or none.
const char* find_attribute(const char** attributes, std::string_view name);

// The local part of a qualified name (after its last ':'), read in one pass.
std::string_view local_name(const char* qualified);

class XmlReader {
 public:
  static constexpr std::size_t kMaxDepth = 256;
  static constexpr std::size_t kMaxRun = 1024 * 1024;

  explicit XmlReader(XmlHandler& handler);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Parses the next chunk; `last` marks the end of the document.
  Expected<void, std::string> feed(std::string_view chunk, bool last);

  struct State;  // the parser and what its callbacks share

 private:
  std::unique_ptr<State> state_;
};

}  // namespace borelith::excel
