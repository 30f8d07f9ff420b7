#pragma once

#include <string>

// Makes a folder only its owner may enter (0700 on POSIX; on Windows the per-user location it
// lives in already keeps others out) and checks an existing one before it is used: a link, a
// non-folder or a folder of another user is refused, an own folder open to others is closed.
// The path is UTF-8; the parents are made as needed. Answers an empty text on success, else why
// it was refused.
std::string ensurePrivateFolder(const std::string& path);
