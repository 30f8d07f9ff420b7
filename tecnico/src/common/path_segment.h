#pragma once

#include <QString>

#include <optional>

// One segment of a request path made of a value a server or a person chose (a record id, a book's
// guid, a file name): encoded whole, so a "/", "?", "#" or "%" stays inside its segment and the
// request goes where it was meant to.
QString pathSegment(const QString& value);

// The first segment of the path (before any "?") that reads "." or ".." once decoded. The network
// layer resolves such a segment however it is encoded ("%2E%2E" too), so a request whose path holds
// one would reach another path: a client refuses it.
std::optional<QString> dotSegment(const QString& path);
