/*
 * Produces lists of local screen rectangles and the argument for opening one of a peer's displays.
 * The two JSON parsers share readRects. Its helpers throw ParseError at the first malformed value,
 * which keeps the items read before it. getScreenRectList picks the source: the engine's display
 * list off Wayland, and the toolkit's screens in the main and cm windows on Wayland. Any other
 * Wayland window uses the main window's reply to "get_screen_list". openMonitorInNewTabOrWindow
 * writes the argument as compact JSON and sends it to window 0.
 */
#include "utils/remote_displays.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScreen>

#include "common/window_context.h"
#include "utils/multi_window_host.h"
#include "utils/multi_window_manager.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/platform_model.h"

namespace {

Q_LOGGING_CATEGORY(lcDisplays, "ondaro.displays")

// Remote desktop, the kind a window without one counts as.
constexpr int kRemoteDesktopWindowType = 1;

// A type local to this file, so readRects catches only these errors and lets any other exception
// propagate.
class ParseError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QJsonArray parseArray(const QString& text)
{
    // A syntax error or a top level that is not an array throws before any item is read, so the
    // result is empty and one warning is logged.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw ParseError(error.errorString().toStdString());
    }
    if (!doc.isArray()) {
        throw ParseError("not a list");
    }
    return doc.array();
}

// isDouble is true for every JSON number, integers included. A missing key gives an undefined
// value, which throws.
double number(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) {
        throw ParseError(std::string("\"") + key + "\" is not a number");
    }
    return v.toDouble();
}

QJsonObject object(const QJsonValue& v, const char* what)
{
    if (!v.isObject()) {
        throw ParseError(std::string(what) + " is not an object");
    }
    return v.toObject();
}

// Reads the items one by one: what was read before a bad item stays.
template <typename ReadItem>
QList<ScreenRect> readRects(const QString& text, const char* logPrefix, ReadItem read)
{
    QList<ScreenRect> out;
    try {
        for (const QJsonValue& item : parseArray(text)) {
            out << read(item);
        }
    } catch (const ParseError& e) {
        // At most one warning per text, because reading stops at the first bad item.
        qCWarning(lcDisplays).noquote() << QString::fromLatin1(logPrefix) + QString::fromStdString(e.what());
    }
    return out;
}

} // namespace

QList<ScreenRect> parseEngineDisplays(const QString& text)
{
    // Empty text returns straight away, so the parser is never reached and nothing is logged.
    if (text.isEmpty()) {
        return {};
    }
    return readRects(text, "Failed to parse displays: ", [](const QJsonValue& item) {
        const QJsonObject o = object(item, "a display");
        const double x = number(o, "x");
        const double y = number(o, "y");
        // Width and height become the right and bottom edges. For example, x 1920, y 0, w 1280, h
        // 1024 gives left 1920, top 0, right 3200, bottom 1024.
        return ScreenRect{x, y, x + number(o, "w"), y + number(o, "h")};
    });
}

QList<ScreenRect> parseScreenList(const QString& text)
{
    return readRects(text, "Failed to parse screenList: ", [](const QJsonValue& item) {
        // Each item must hold a "frame" object whose l, t, r and b are already edges, so no
        // arithmetic is needed.
        const QJsonObject frame = object(object(item, "a screen").value(QLatin1String("frame")), "\"frame\"");
        return ScreenRect{number(frame, "l"), number(frame, "t"), number(frame, "r"), number(frame, "b")};
    });
}

QList<ScreenRect> toolkitScreenRects()
{
    QList<ScreenRect> out;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        // Right and bottom are left plus width and top plus height, one past QRect::right(). A
        // screen 1920 wide at x 0 therefore gives right 1920, not 1919.
        out << ScreenRect{double(g.left()), double(g.top()), double(g.left() + g.width()),
                          double(g.top() + g.height())};
    }
    return out;
}

QCoro::Task<QList<ScreenRect>> getScreenRectList(WindowContext& context, ScreenSources sources)
{
    talvoren::TalvorenImpl& engine = context.engine();
    // Off Wayland the engine reports the displays directly, whatever the window kind.
    if (!engine.mainCurrentIsWayland()) {
        co_return parseEngineDisplays(engine.mainGetDisplays());
    }
    // Wayland tells only the toolkit where the screens are, and only the main windows ask it.
    const QString kind = context.kind();
    if (kind == QLatin1String("main") || kind == QLatin1String("cm")) {
        // An injected toolkitScreens function, when set, replaces QGuiApplication's screens.
        co_return sources.toolkitScreens ? sources.toolkitScreens() : toolkitScreenRects();
    }
    std::optional<QString> reply;
    if (sources.callMainWindow) {
        // An injected caller, when set, replaces the call through callWindow.
        reply = co_await sources.callMainWindow(QStringLiteral("get_screen_list"), QString());
    } else {
        try {
            // A failed call is logged and leaves reply empty.
            const QVariant answer = co_await callWindow(context, 0, QStringLiteral("get_screen_list"), QString());
            // A null or invalid answer also leaves reply empty.
            if (answer.isValid() && !answer.isNull()) {
                reply = answer.toString();
            }
        } catch (const WindowCallError& e) {
            qCWarning(lcDisplays).noquote() << QStringLiteral("Failed to get the screen list: ") + QString::fromUtf8(e.what());
        }
    }
    // Without a reply, an empty text goes to parseScreenList.
    co_return parseScreenList(reply.value_or(QString()));
}

QJsonObject openMonitorSessionArgument(int windowId, const QString& peerId, int display, int displayCount,
                                       std::optional<int> windowType, std::optional<ScreenRect> screenRect)
{
    QJsonObject arg{{QStringLiteral("window_id"), windowId},
                    {QStringLiteral("peer_id"), peerId},
                    {QStringLiteral("display"), display},
                    {QStringLiteral("display_count"), displayCount},
                    {QStringLiteral("window_type"), windowType.value_or(kRemoteDesktopWindowType)}};
    // When no rectangle is given, "screen_rect" is left out entirely rather than written as null.
    if (screenRect) {
        arg.insert(QStringLiteral("screen_rect"), QJsonObject{{QStringLiteral("l"), screenRect->left},
                                                              {QStringLiteral("t"), screenRect->top},
                                                              {QStringLiteral("r"), screenRect->right},
                                                              {QStringLiteral("b"), screenRect->bottom}});
    }
    return arg;
}

void openMonitorInNewTabOrWindow(const WindowCallSender& send, int windowId, std::optional<int> windowType,
                                 int display, const QString& peerId, int displayCount,
                                 std::optional<ScreenRect> screenRect)
{
    const QJsonObject arg = openMonitorSessionArgument(windowId, peerId, display, displayCount, windowType, screenRect);
    // The request is sent to window 0 and no reply is awaited.
    send(0, QStringLiteral("open_monitor_session"),
         QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)));
}
