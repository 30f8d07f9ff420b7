// The text of an error as a user sees it: an engine error's own message, else what().
#pragma once

#include <QString>

#include <exception>

QString errorText(const std::exception& e);
// what() as thrown, for logs and for errors whose text is the thrower's own.
QString whatText(const std::exception& e);
