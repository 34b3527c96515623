/*
 * Splits a status text into tokens at the cursor's separator, trimming white space around each
 * piece, dropping pieces left empty and folding ASCII lower case to upper. status_tokens gathers
 * the tokens into a sorted set, so repeated tokens collapse into one.
 */
#include <borelith/validator/status_tokens.h>

#include <borelith/parse/text.h>

namespace borelith {

std::optional<std::string> next_status_token(StatusTokenCursor& cursor) {
  while (!cursor.done) {
    const std::string_view t = cursor.text;
    std::size_t at = t.find(cursor.separator, cursor.pos);
    std::string_view piece;
    if (at == std::string_view::npos) {
      piece = t.substr(cursor.pos);
      cursor.pos = t.size();
      cursor.done = true;
    } else {
      piece = t.substr(cursor.pos, at - cursor.pos);
      cursor.pos = at + 1;
    }
    piece = trim_white_space(piece);
    // A blank piece, from two separators in a row or a separator at the end, gives no token; the
    // loop reads the next piece instead of returning.
    if (piece.empty()) continue;
    std::string token(piece);
    for (char& c : token) {
      // Only a to z change; other bytes, non-ASCII ones included, pass through as they are.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return token;
  }
  return std::nullopt;
}

std::set<std::string> status_tokens(std::string_view status) {
  std::set<std::string> out;
  StatusTokenCursor cursor{status};
  while (auto t = next_status_token(cursor)) out.insert(std::move(*t));
  return out;
}

}  // namespace borelith
