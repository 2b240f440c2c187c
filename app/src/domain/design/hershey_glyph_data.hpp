#pragma once

// The Hershey glyph lines the stroke fonts decode, compiled in (see the
// generated hershey_glyph_data.cpp for their origin and acknowledgement).

namespace carvolane::app::hershey {

// One glyph: its character (UTF-8) and its glyph line without the number.
struct GlyphText {
  const char* key;
  const char* text;
};

// A to Z, 0 to 9, the space and - _ . , : ; / + & ! ? in this order.
extern const GlyphText kCompact[48];
extern const GlyphText kClassic[48];
extern const GlyphText kScript[48];
extern const GlyphText kGothic[48];
// Α to Ω; А to Я.
extern const GlyphText kGreek[24];
extern const GlyphText kCyrillic[32];

}  // namespace carvolane::app::hershey
