#pragma once

#include <string>
#include <string_view>

// The bytes of a PowerShell script file for a script text: a UTF-8 byte-order mark, three lines
// that make progress bars silent, output UTF-8 and errors stop the script, the text with every
// line feed as CR LF, and a last line that passes on the exit code of the last native command.
std::string conteudoPs1(std::string_view script);

// The script text broken into the lines PowerShell reads: a line feed after every carriage return
// not followed by one (PowerShell ends a line there, sh does not).
std::string linhasPs1(std::string_view script);
