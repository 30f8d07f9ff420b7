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
// C1 controls and the invisible direction characters (the marks U+200E, U+200F and U+061C, the
// overrides and isolates U+202A to U+202E and U+2066 to U+2069) as U+FFFD. Line feed is left the
// only line break.
std::string textoVisivel(std::string_view texto);

// What a box is given of a title or a text: textoVisivel, then U+200E LEFT-TO-RIGHT MARK at the
// start of every line that is not empty. A box sets a line's direction by its first strong
// character: a line that starts with a right-to-left letter is drawn from the right, its "#" or
// "<#" moved to the other end, and a command reads as a comment. Right-to-left words inside a
// line are still drawn as they read.
std::string textoNaCaixa(std::string_view texto);

// The same with line feed too as its picture (U+240A): a value that is one line by nature (a
// name, a log line's part) cannot draw lines of its own.
std::string umaLinha(std::string_view texto);

// A box breaks its lines at blank space, so a long run of it draws empty lines as surely as line
// feeds do; a value longer than one line of the box pushes what follows out of view. A line holds
// about 70 characters: zenity's 560-pixel view some 70 of its proportional font, a Windows message
// box more on any screen. Counted in code points, so a line of wide characters wraps once at most.
inline constexpr std::size_t larguraLinhaCaixa = 70;
// What a run of two or more blank characters shows as: the visible space U+2423.
inline constexpr char32_t marcaBrancos = 0x2423;

// A one-line value (a name, a description) as a box shows it: umaLinha, then every run of two or
// more blank characters (any Unicode space, no-break and zero-width ones and tabs among them) as
// one marcaBrancos, then, when longer than larguraLinhaCaixa code points, its start followed by
// "[...]" so that the whole is that long.
std::string umaLinhaNaCaixa(std::string_view valor);
// Whether umaLinhaNaCaixa leaves part of the value out.
bool cortadoNaCaixa(std::string_view valor);
