/*
 * Asks the system dialog for a directory, with no parent window, and turns an empty answer into
 * none. of returns the picker already in the window's registry, else adopts and returns a new
 * default one.
 */
#include "common/widgets/directory_picker.h"

#include <QFileDialog>

#include "common/object_registry.h"
#include "common/window_context.h"

std::optional<QString> DirectoryPicker::pickDirectory(const QString& title)
{
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, title);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

DirectoryPicker& DirectoryPicker::of(WindowContext& ctx)
{
    if (auto* picker = ctx.registry().find<DirectoryPicker>()) {
        return *picker;
    }
    return *ctx.registry().adopt(std::make_unique<DirectoryPicker>());
}
