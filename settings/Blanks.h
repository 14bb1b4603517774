// Blanks: the white space dropped around a text, for every part of the
// program.
//
// What counts as a blank depends on where the text comes from, and each of
// these meanings is named here once:
//
//   TrimIniBlanks    a section, key or value of settings.ini: space and tab,
//                    as the INI files of other programs have them; any other
//                    control byte is part of the value, and a line end never
//                    is inside a line;
//   TrimLineEnd      an answer typed at the terminal: the line end (\r, \n)
//                    and the spaces and tabs before it, at the end only;
//   TrimWhiteSpace   a value on the command line or in a register's cell:
//                    ASCII white space, as isspace has it in the "C" locale
//                    (space, \t \n \v \f \r);
//   TrimTypedBlanks  a number typed into a window's field: ASCII white space
//                    and the Unicode spaces a paste can bring (U+0085, U+00A0,
//                    U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
//                    U+3000), in UTF-8.
//
// Each returns a view into `text` (empty when nothing else is left), so the
// text must outlive it.
#pragma once

#include <string_view>

// `text` without spaces and tabs at either end.
std::string_view TrimIniBlanks(std::string_view text);

// `text` without the spaces, tabs, \r and \n at its end; its start is kept.
std::string_view TrimLineEnd(std::string_view text);

// `text` without ASCII white space at either end.
std::string_view TrimWhiteSpace(std::string_view text);

// `text` without ASCII white space and Unicode spaces at either end.
std::string_view TrimTypedBlanks(std::string_view text);
