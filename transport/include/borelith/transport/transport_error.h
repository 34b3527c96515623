// The failure of every transport operation, and its hand-over to the codec
// error in which the scripting layer reports transport failures.
#pragma once

#include <string>

#include <borelith/core/codec_error.h>

namespace borelith {

struct TransportError {
  enum class Kind {
    NotFound,      // text: the source path as given
    Read,          // text: the OS error text of reading the source
    Write,         // text: the OS error text of writing the destination
    Zstd,          // operation "encode" or "decode", text: zstd's message
    Age,           // operation (see passphrase envelope), text: the message
    KeyRecipient,  // nothing: the envelope is not for a passphrase
    SameFile,      // text: same_file_refusal's, the destination being the source
  };
  Kind kind;
  std::string operation;
  std::string text;

  static TransportError not_found(std::string path) { return {Kind::NotFound, {}, std::move(path)}; }
  static TransportError read(std::string text) { return {Kind::Read, {}, std::move(text)}; }
  static TransportError write(std::string text) { return {Kind::Write, {}, std::move(text)}; }
  static TransportError zstd(std::string operation, std::string text) {
    return {Kind::Zstd, std::move(operation), std::move(text)};
  }
  static TransportError age(std::string operation, std::string text) {
    return {Kind::Age, std::move(operation), std::move(text)};
  }
  static TransportError key_recipient() { return {Kind::KeyRecipient, {}, {}}; }
  static TransportError same_file(std::string refusal) { return {Kind::SameFile, {}, std::move(refusal)}; }

  // The display text, e.g. "zstd decode: incomplete frame".
  std::string message() const;
};

// NotFound becomes CodecError::NotFound with the same path, SameFile
// CodecError::SameFile with the same refusal; every other failure becomes
// CodecError::Schema holding the display text.
CodecError transport_error_text(const TransportError& error);

}  // namespace borelith
