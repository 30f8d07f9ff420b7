#pragma once

#include <string_view>

// The text without ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
// return) at either end.
std::string_view aparar(std::string_view texto);
