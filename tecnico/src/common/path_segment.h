#pragma once

#include <QString>

// One segment of a request path made of a value a server or a person chose (a record id, a book's
// guid, a file name): encoded whole, so a "/", "?", "#", "%" or a bare "." or ".." stays inside its
// segment and the request goes where it was meant to.
QString pathSegment(const QString& value);
