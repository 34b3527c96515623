// Reading the XML parts of a workbook (expat), fed in chunks as they are
// inflated, with the limits that keep hostile input cheap: a document type
// declaration (and with it every entity definition) is refused, elements
// nest at most kMaxDepth deep, and no single piece of markup or text runs
// longer than kMaxRun bytes, which bounds what the parser itself buffers.
// The markup of all the parts of one workbook is counted against one
// allowance (MarkupBudget), so that a part of millions of elements that
// mean nothing (none of them a cell) cannot buy unbounded work.
//
// Element and attribute names reach the handler without their namespace
// prefix ("x:c" and "c" alike are "c").
//
// Expat spends most of its time on what it must be ready for (encodings,
// entities, names in any script) and on hashing every name it meets; the
// parts spreadsheet programs write use none of that. So a UTF-8 document is
// first read by a scanner of plain markup (ASCII names, quoted attributes,
// the five predefined entities, well-formed UTF-8 text), which calls the
// handler exactly as expat would; it also takes comments, processing
// instructions and character references, which hostile parts can hold by
// the million. At the first thing it does not take in (a CDATA section, a
// carriage return in content, a name outside ASCII, a mistake of any kind)
// it hands the rest of the document to expat, behind a prefix that
// re-opens the open elements on the same line, so that expat reads on, and
// judges, as if it had read from the start.
#pragma once

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// Whether the NUL-terminated `text` is `word`; reads no further than the
// first difference (no length taken first), as fits names and values
// matched for every element.
inline bool text_is(const char* text, std::string_view word) {
  for (const char c : word)
    if (*text++ != c) return false;
  return *text == '\0';
}

// The local part of a qualified name (after its last ':'), read in one pass.
inline std::string_view local_name(const char* qualified) {
  const char* local = qualified;
  const char* p = qualified;
  for (; *p != '\0'; ++p)
    if (*p == ':') local = p + 1;
  return std::string_view(local, static_cast<std::size_t>(p - local));
}

// How much markup the XML parts of one workbook may hold between them:
// each element, attribute, comment and processing instruction is one item.
// The allowance is a floor raised by the compressed size of the parts read
// so far. Real workbooks hold under 2 items per compressed byte (the
// workbook of an AGS4 file of 100 MB some 60 million items in 25 to 50 MB);
// the floor alone is above what one of 100 MB holds, and the allowance
// scales to files far larger. A part of empty elements deflated 100 to 1
// holds some 25 items per compressed byte.
struct MarkupBudget {
  static constexpr std::uint64_t kFloor = std::uint64_t{1} << 26;
  static constexpr std::uint64_t kPerCompressedByte = 4;

  // What the workbook's readers have taken from the allowance so far.
  std::uint64_t* granted;
  // The compressed bytes of the parts read so far (see ZipReader).
  const std::uint64_t* compressed_read;
  std::uint64_t floor = kFloor;

  std::uint64_t allowance() const { return std::max(floor, *compressed_read * kPerCompressedByte); }
};

class XmlReader {
 public:
  static constexpr std::size_t kMaxDepth = 256;
  static constexpr std::size_t kMaxRun = 1024 * 1024;

  // Whether the plain scanner reads first (see above), or expat alone
  // reads the document (what the scanner is checked against).
  enum class Scan : std::uint8_t { PlainFirst, ExpatOnly };

  // The handler's class is known here, so a handler of a final class has
  // its functions called directly (and inlined), not through the virtual
  // table: the parser calls them for every element.
  template <class Handler>
  explicit XmlReader(Handler& handler, Scan scan = Scan::PlainFirst)
      : XmlReader(handler, &on_start<Handler>, &on_end<Handler>, &on_text<Handler>, scan) {}
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Counts this document's markup against `budget` from here on, which
  // must outlive the reader.
  void cap_markup(MarkupBudget budget);

  // Parses the next chunk; `last` marks the end of the document.
  Expected<void, std::string> feed(std::string_view chunk, bool last);

  // The parser's own input buffer, with room for `size` bytes (at most
  // 1 GiB), to be filled and parsed by parse_buffer: the input is not
  // copied again. Null when memory runs out.
  char* buffer(std::size_t size);
  // Parses the first `length` bytes put into the last buffer.
  Expected<void, std::string> parse_buffer(std::size_t length, bool last);

  // Whether the plain scanner has read everything so far (for tests of
  // what it takes in).
  bool plainly_read() const { return plain_ != nullptr; }

  // The parser and what its callbacks share.
  struct State {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    std::size_t depth = 0;
    // Where the local name of each open element lies in its name: an end
    // tag repeats its start tag's name, so it is not scanned again. (One
    // more than kMaxDepth: the element found too deep still counts.)
    struct Local {
      std::uint32_t offset;
      std::uint32_t length;
    };
    std::array<Local, kMaxDepth + 2> locals{};
    std::size_t run = 0;  // bytes since the last '<'
    // Markup items this reader may still take before it asks its budget
    // for more (none is asked when there is no budget).
    std::uint64_t markup_left = UINT64_MAX;
    MarkupBudget budget{nullptr, nullptr};
    char* buffer = nullptr;  // the last buffer handed out
    std::string failure;  // why the parser was stopped
    XML_StartElementHandler on_start = nullptr;
    XML_EndElementHandler on_end = nullptr;
    XML_CharacterDataHandler on_text = nullptr;

    void stop(std::string why);
    void stop_too_deep();
    // Takes `n` markup items; false, with the parser stopped, past the
    // workbook's allowance.
    bool take_markup(std::uint64_t n) {
      if (n > markup_left && !grant_markup(n)) return false;
      markup_left -= n;
      return true;
    }
    bool grant_markup(std::uint64_t n);
  };

 private:
  class PlainScan;

  XmlReader(XmlHandler& handler, XML_StartElementHandler start, XML_EndElementHandler end,
            XML_CharacterDataHandler text, Scan scan);

  // Counts the bytes of `chunk` without a '<' toward kMaxRun.
  Expected<void, std::string> count_runs(std::string_view chunk);
  Expected<void, std::string> parse(const char* data, std::size_t length, bool last, bool in_buffer);
  // Scans what the plain scanner holds, handing over to expat when it must.
  Expected<void, std::string> scan_plain(bool last);

  template <class Handler>
  static void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<State*>(user);
    if (++s->depth > kMaxDepth) return s->stop_too_deep();
    const std::string_view local = local_name(name);
    // A name is no longer than kMaxRun, far below 4 GiB.
    s->locals[s->depth] = {static_cast<std::uint32_t>(local.data() - name), static_cast<std::uint32_t>(local.size())};
    std::uint64_t items = 1;
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) ++items;
    if (!s->take_markup(items)) return;
    if (auto ok = static_cast<Handler*>(s->handler)->start(local, attributes); !ok) s->stop(std::move(ok.error()));
  }
  template <class Handler>
  static void XMLCALL on_end(void* user, const XML_Char* name) {
    auto* s = static_cast<State*>(user);
    const State::Local local = s->locals[s->depth--];
    if (auto ok = static_cast<Handler*>(s->handler)->end(std::string_view(name + local.offset, local.length)); !ok)
      s->stop(std::move(ok.error()));
  }
  template <class Handler>
  static void XMLCALL on_text(void* user, const XML_Char* chars, int length) {
    auto* s = static_cast<State*>(user);
    static_cast<Handler*>(s->handler)->text(std::string_view(chars, static_cast<std::size_t>(length)));
  }

  std::unique_ptr<State> state_;
  std::unique_ptr<PlainScan> plain_;  // null once expat reads on
};

}  // namespace borelith::excel
