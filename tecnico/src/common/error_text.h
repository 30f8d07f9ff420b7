// The text of an error as a user sees it: an engine error's own message, else what().
#pragma once

#include <QString>

#include <exception>

QString errorText(const std::exception& e);
