/*
 * Turns a TransportError into text. message() looks up the kind's prefix in a table indexed by the
 * kind's value, adds the operation for Zstd and Age, then the text. transport_error_text gives
 * NotFound and SameFile their own CodecError kinds with only the raw text, and every other kind
 * becomes a schema error with the full message.
 */
#include <borelith/transport/transport_error.h>

namespace borelith {

namespace {

// Each kind with its display text: the prefix, then "operation: " when the
// kind carries an operation, then the text.
struct Display {
  TransportError::Kind kind;
  const char* prefix;
};
constexpr Display kDisplays[] = {
    {TransportError::Kind::NotFound, "file not found: "},
    {TransportError::Kind::Read, "read: "},
    {TransportError::Kind::Write, "write: "},
    {TransportError::Kind::Zstd, "zstd "},
    {TransportError::Kind::Age, "age "},
    {TransportError::Kind::KeyRecipient, "file is encrypted to a key recipient, not a passphrase"},
    {TransportError::Kind::SameFile, ""},
};

constexpr bool displays_in_kind_order() {
  int i = 0;
  for (const auto& d : kDisplays)
    if (static_cast<int>(d.kind) != i++) return false;
  return true;
}
// The table is indexed by the kind's value in message(), so a row out of enum order fails the
// build.
static_assert(displays_in_kind_order());

}  // namespace

std::string TransportError::message() const {
  std::string out = kDisplays[static_cast<int>(kind)].prefix;
  // For example, Age with operation "open" and text "Header MAC is invalid" gives "age open:
  // Header MAC is invalid".
  if (kind == Kind::Zstd || kind == Kind::Age) out += operation + ": ";
  out += text;
  return out;
}

CodecError transport_error_text(const TransportError& error) {
  if (error.kind == TransportError::Kind::NotFound) return CodecError::not_found(error.text);
  if (error.kind == TransportError::Kind::SameFile) return CodecError::same_file(error.text);
  return CodecError::schema(error.message());
}

}  // namespace borelith
