// PrintableText: text the program did not write itself (what a device tells
// of itself, the name another process gave itself, a device path or a
// gateway's address from settings.ini, what a system call reports), made
// safe to show.
//
// Such text reaches the engineer's terminal, the window and the journal. A
// control character in it would act there instead of being shown: an escape
// sequence retitles or clears a terminal, a carriage return overwrites the
// line before it, a right-to-left override shows the rest of the line
// backwards. PrintableText keeps every printable character, Cyrillic
// and any other valid UTF-8 included, and writes the rest as escapes that a
// reader can recognise:
//
//   a C0 control (0x00..0x1F) or DEL (0x7F)    "\x1b"
//   a C1 control (U+0080..U+009F, in UTF-8)     "\u009b"
//   a bidirectional embedding, override or      "\u202e"
//   isolate (U+202A..U+202E, U+2066..U+2069),
//   a line or paragraph separator (U+2028,
//   U+2029)
//   a byte that is no part of valid UTF-8       "\xff"
//
// Backslashes pass as they are (a Windows device path is full of them), so
// an escape is not always told from the same characters typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::string PrintableText(std::string_view text);

// The length of the valid UTF-8 sequence that begins at `at` of `text`
// (1 to 4), with its code point in *codePoint; 0 when none begins there (a
// stray continuation byte, a cut or overlong sequence, a surrogate, a code
// point above U+10FFFF), *codePoint then unchanged. `at` < text.size().
size_t Utf8SequenceLength(std::string_view text, size_t at, uint32_t* codePoint);
