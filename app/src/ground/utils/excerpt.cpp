/*
 * Cuts text for display. Byte strings are walked one UTF-8 sequence at a time, so the limit counts
 * characters and scanning stops once it is reached; QStrings are cut by UTF-16 units, one unit
 * earlier where the cut would split a surrogate pair.
 */
#include "ground/utils/excerpt.hpp"

namespace carvolane::app {
namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0.
std::size_t sequenceAt(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte only; later ones take 80 to BF. The narrowed cases refuse overlong
  // forms and values above U+10FFFF: E0 80 80 fails because 80 is below A0.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(pos + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string excerpt(std::string_view value, std::size_t maxCharacters) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t shown = 0; pos < value.size(); ++shown) {
    // Tested only while input remains, so a value of exactly maxCharacters gets no ellipsis.
    if (shown == maxCharacters) return out + "\u2026";
    const std::size_t length = sequenceAt(value, pos);
    if (length == 0) {
      out += "\uFFFD";
      // Skips a single byte, so a valid sequence right after a bad one is still read.
      ++pos;
    } else {
      out.append(value.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

QString displayName(std::string_view name) { return QString::fromStdString(excerpt(name)); }

QString displayName(const QString& name) {
  const auto shown = static_cast<qsizetype>(kExcerptCharacters);
  if (name.size() <= shown) return name;
  qsizetype cut = shown;
  if (name.at(cut - 1).isHighSurrogate()) --cut;
  return name.left(cut) + QChar(0x2026);
}

QString noticeText(const QString& text) {
  if (text.size() <= kNoticeCharacters) return text;
  qsizetype cut = kNoticeCharacters;
  if (text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut) + QChar(0x2026);
}

}  // namespace carvolane::app
