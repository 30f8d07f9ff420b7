#pragma once

#include <QString>

#include <memory>

class QLibrary;

// Opens the engine library from the program's own folder, by its name.
// Throws std::runtime_error with the loader's message when it cannot be opened.
std::shared_ptr<QLibrary> openEngineLibrary();

// The folder the engine library is looked up in.
QString engineLibraryDir();
