#include "xml_reader.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <new>

namespace borelith::excel {

std::string_view local_name(const char* qualified) {
  const char* local = qualified;
  const char* p = qualified;
  for (; *p != '\0'; ++p)
    if (*p == ':') local = p + 1;
  return std::string_view(local, static_cast<std::size_t>(p - local));
}

const char* find_attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a != nullptr; a += 2)
    if (local_name(*a) == name) return a[1];
  return nullptr;
}

struct XmlReader::State {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  std::size_t depth = 0;
  std::size_t run = 0;  // bytes since the last '<'
  std::string failure;  // why the parser was stopped

  void stop(std::string why) {
    if (failure.empty()) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

namespace {

void XMLCALL on_start(void* user, const XML_Char* name, const XML_Char** attributes) {
  auto* s = static_cast<XmlReader::State*>(user);
  if (++s->depth > XmlReader::kMaxDepth) {
    s->stop("elements nest deeper than " + std::to_string(XmlReader::kMaxDepth) + " levels");
    return;
  }
  if (auto ok = s->handler->start(local_name(name), attributes); !ok) s->stop(std::move(ok.error()));
}

void XMLCALL on_end(void* user, const XML_Char* name) {
  auto* s = static_cast<XmlReader::State*>(user);
  --s->depth;
  if (auto ok = s->handler->end(local_name(name)); !ok) s->stop(std::move(ok.error()));
}

void XMLCALL on_text(void* user, const XML_Char* chars, int length) {
  auto* s = static_cast<XmlReader::State*>(user);
  s->handler->text(std::string_view(chars, static_cast<std::size_t>(length)));
}

void XMLCALL on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlReader::State*>(user)->stop("a document type declaration (DOCTYPE) is refused in workbook XML");
}

}  // namespace

XmlReader::XmlReader(XmlHandler& handler) : state_(new State) {
  state_->handler = &handler;
  state_->parser = XML_ParserCreate(nullptr);
  if (state_->parser == nullptr) throw std::bad_alloc();
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, &on_start, &on_end);
  XML_SetCharacterDataHandler(state_->parser, &on_text);
  XML_SetStartDoctypeDeclHandler(state_->parser, &on_doctype);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlReader::~XmlReader() { XML_ParserFree(state_->parser); }

Expected<void, std::string> XmlReader::feed(std::string_view chunk, bool last) {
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
  // expat counts in int: feed at most 1 GiB at a time.
  do {
    const std::size_t take = std::min<std::size_t>(chunk.size(), std::size_t{1} << 30);
    const bool final_piece = last && take == chunk.size();
    const XML_Status status =
        XML_Parse(state_->parser, chunk.data(), static_cast<int>(take), final_piece ? XML_TRUE : XML_FALSE);
    if (status != XML_STATUS_OK) {
      if (!state_->failure.empty()) return unexpected(state_->failure);
      return unexpected(std::string(XML_ErrorString(XML_GetErrorCode(state_->parser))) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(state_->parser)));
    }
    chunk.remove_prefix(take);
  } while (!chunk.empty());
  return Ok{};
}

}  // namespace borelith::excel
