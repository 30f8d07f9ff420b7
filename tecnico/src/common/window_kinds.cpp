#include "common/window_kinds.h"

#include <array>

namespace {
constexpr std::array kNames = {"Main", "RemoteDesktop", "FileTransfer", "ViewCamera", "PortForward", "Terminal", "Unknown"};
}

WindowType windowTypeFromIndex(int index)
{
    return index >= 0 && index <= 5 ? static_cast<WindowType>(index) : WindowType::Unknown;
}

QString windowTypeName(WindowType type)
{
    return QString::fromLatin1(kNames[static_cast<size_t>(type)]);
}

QString windowTypeText(WindowType type)
{
    return QStringLiteral("WindowType.") + windowTypeName(type);
}
