#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text without ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at either end.
std::string_view aparar(std::string_view texto);

// The length of the valid UTF-8 sequence that starts the text, with its code point in `cp`; 0 when
// the text is empty or does not start with one (overlong forms and surrogates are not valid).
std::size_t decodificarUtf8(std::string_view texto, char32_t& cp);
void anexarUtf8(std::string& texto, char32_t cp);

// The text as valid UTF-8: every byte that is not part of a valid sequence becomes U+FFFD.
std::string utf8Valido(std::string_view texto);

// The text's longest start of at most `limite` bytes that does not split a UTF-8 sequence.
std::string_view inicioUtf8(std::string_view texto, std::size_t limite);

// The text made valid UTF-8; when it is then longer than `limite` bytes, its longest start of at
// most `limite` bytes that ends between two characters, followed by `marca`.
std::string limitarUtf8(std::string_view texto, std::size_t limite, std::string_view marca);

// Every character in its Unicode lower case, one at a time (invalid bytes become U+FFFD).
std::string minusculas(std::string_view texto);

// The text as a box shows it, so that nothing in it hides what follows: valid UTF-8 (invalid
// bytes as U+FFFD), every control character but tab and line feed as its Unicode control
// picture (U+2400 to U+241F, DEL as U+2421), the line and paragraph separators as U+2424, and
// C1 controls and the direction overrides and isolates (U+202A to U+202E, U+2066 to U+2069) as
// U+FFFD. Line feed is left the only line break.
std::string textoVisivel(std::string_view texto);

// The same with line feed too as its picture (U+240A): a value that is one line by nature (a
// name, a log line's part) cannot draw lines of its own.
std::string umaLinha(std::string_view texto);
