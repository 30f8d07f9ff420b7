/*
 * Locates the engine library in the executable's folder and loads it, turning a load failure into
 * an exception.
 */
#include "common/native_model.h"

#include <QCoreApplication>
#include <QLibrary>

#include <stdexcept>

QString engineLibraryDir()
{
    return QCoreApplication::applicationDirPath();
}

std::shared_ptr<QLibrary> openEngineLibrary()
{
    // QLibrary adds the platform's prefix and suffix: libdazavozovaz.so, dazavozovaz.dll.
    auto library = std::make_shared<QLibrary>(engineLibraryDir() + QStringLiteral("/dazavozovaz"));
    // On failure nothing is returned; the loader's message becomes the exception text.
    if (!library->load()) {
        throw std::runtime_error(library->errorString().toStdString());
    }
    return library;
}
