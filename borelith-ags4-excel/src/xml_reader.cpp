#include "xml_reader.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <new>

namespace borelith::excel {

const char* find_attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a != nullptr; a += 2)
    if (local_name(*a) == name) return a[1];
  return nullptr;
}

void XmlReader::State::stop(std::string why) {
  if (failure.empty()) failure = std::move(why);
  XML_StopParser(parser, XML_FALSE);
}

void XmlReader::State::stop_too_deep() {
  stop("elements nest deeper than " + std::to_string(XmlReader::kMaxDepth) + " levels");
}

namespace {

void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlReader::State*>(user)->stop("a document type declaration (DOCTYPE) is refused in workbook XML");
}

}  // namespace

XmlReader::XmlReader(XmlHandler& handler, XML_StartElementHandler start, XML_EndElementHandler end,
                     XML_CharacterDataHandler text)
    : state_(new State) {
  state_->handler = &handler;
  state_->parser = XML_ParserCreate(nullptr);
  if (state_->parser == nullptr) throw std::bad_alloc();
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, start, end);
  XML_SetCharacterDataHandler(state_->parser, text);
  XML_SetStartDoctypeDeclHandler(state_->parser, &on_doctype);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlReader::~XmlReader() { XML_ParserFree(state_->parser); }

Expected<void, std::string> XmlReader::count_runs(std::string_view chunk) {
  // No run of bytes without a '<' may pass kMaxRun: markup cannot hold a raw
  // '<' except where it starts the next tag, so this bounds every tag, text
  // and attribute list the parser must hold at once. Runs inside a chunk no
  // longer than kMaxRun cannot pass it, so only the runs that cross chunk
  // boundaries are counted (and any chunk longer than that is scanned whole).
  auto too_long = [] {
    return unexpected("a single tag or text runs longer than " + std::to_string(kMaxRun >> 20) + " MiB");
  };
  if (chunk.size() > kMaxRun) {
    for (std::size_t pos = 0; pos < chunk.size();) {
      const void* lt = std::memchr(chunk.data() + pos, '<', chunk.size() - pos);
      const std::size_t next = lt == nullptr ? chunk.size() : static_cast<const char*>(lt) - chunk.data();
      state_->run += next - pos;
      if (state_->run > kMaxRun) return too_long();
      if (lt == nullptr) break;
      state_->run = 0;
      pos = next + 1;
    }
  } else if (!chunk.empty()) {
    const void* first = std::memchr(chunk.data(), '<', chunk.size());
    if (first == nullptr) {
      state_->run += chunk.size();
    } else {
      state_->run += static_cast<const char*>(first) - chunk.data();
      if (state_->run > kMaxRun) return too_long();
      const void* last = memrchr(chunk.data(), '<', chunk.size());
      state_->run = chunk.size() - (static_cast<const char*>(last) - chunk.data()) - 1;
    }
    if (state_->run > kMaxRun) return too_long();
  }
  return Ok{};
}

Expected<void, std::string> XmlReader::parse(const char* data, std::size_t length, bool last, bool in_buffer) {
  const XML_Status status = in_buffer ? XML_ParseBuffer(state_->parser, static_cast<int>(length), last)
                                      : XML_Parse(state_->parser, data, static_cast<int>(length), last);
  if (status == XML_STATUS_OK) return Ok{};
  if (!state_->failure.empty()) return unexpected(state_->failure);
  return unexpected(std::string(XML_ErrorString(XML_GetErrorCode(state_->parser))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(state_->parser)));
}

Expected<void, std::string> XmlReader::feed(std::string_view chunk, bool last) {
  if (auto ok = count_runs(chunk); !ok) return ok;
  // expat counts in int: feed at most 1 GiB at a time.
  do {
    const std::size_t take = std::min<std::size_t>(chunk.size(), std::size_t{1} << 30);
    if (auto ok = parse(chunk.data(), take, last && take == chunk.size(), false); !ok) return ok;
    chunk.remove_prefix(take);
  } while (!chunk.empty());
  return Ok{};
}

char* XmlReader::buffer(std::size_t size) {
  if (size > (std::size_t{1} << 30)) return state_->buffer = nullptr;
  state_->buffer = static_cast<char*>(XML_GetBuffer(state_->parser, static_cast<int>(size)));
  return state_->buffer;
}

Expected<void, std::string> XmlReader::parse_buffer(std::size_t length, bool last) {
  if (auto ok = count_runs(std::string_view(state_->buffer, length)); !ok) return ok;
  return parse(state_->buffer, length, last, true);
}

}  // namespace borelith::excel
