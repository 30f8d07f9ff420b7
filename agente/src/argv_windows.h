#pragma once

#include <string>
#include <string_view>
#include <vector>

// One argument quoted so that the usual Windows command-line parsing gives it back unchanged:
// quotes around it when it is empty or holds white space or a quote; a quote gets a backslash;
// backslashes before a quote, and before the closing quote, are doubled.
std::string citarArgumentoWindows(std::string_view arg);

// The whole command line: the program (quoted when it holds white space; a Windows path holds
// no quote) and every argument.
std::string linhaComandoWindows(std::string_view exe, const std::vector<std::string>& args);
