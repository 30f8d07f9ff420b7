// What this build runs on: the platform flags, the Windows release, fixed sizes of the
// incoming-only build, the local printers and the logo files.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class WindowContext;

// Fixed for this Windows desktop build; code for the other platforms is not part of it.
inline constexpr bool isWindows = true;
inline constexpr bool isDesktop = true;
inline constexpr bool isLinux = false;
inline constexpr bool isMacOS = false;
inline constexpr bool isMobile = false;
inline constexpr bool isAndroid = false;
inline constexpr bool isIOS = false;
inline constexpr bool isWeb = false;

enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };

// The Windows release of an operating-system build number.
WindowsTarget getWindowsTarget(quint32 buildNumber);
// True exactly on Windows 7 (from the build number read at the window's start-up): the
// window and tab pages then choose their compatible layout.
bool kUseCompatibleUiMode(const WindowContext& ctx);

// The incoming-only home page with the Windows frame, and its settings window, in logical
// pixels.
QSize getIncomingOnlyHomeSize();
// The measured home pane of an incoming-only build, 280 × 350 until the home page stores one,
// and that size with the Windows frame (11 × 38).
QSize imcomingOnlyHomeSize(const WindowContext& ctx);
void setImcomingOnlyHomeSize(WindowContext& ctx, QSize size);
QSize getIncomingOnlyHomeSize(const WindowContext& ctx);
QSize getIncomingOnlySettingsSize();

// The local printers, without the program's own virtual printer; empty when the engine's
// answer is empty or not a JSON list.
QStringList getPrinterNames(WindowContext& ctx);

// The window's keyboard input source (from its state) is "Input source 2".
bool isInputSourceUi(WindowContext& ctx);

// The logo files to try, in order.
QStringList logoAssetCandidates(bool darkTheme);
