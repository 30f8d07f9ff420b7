// The system's URL handler and clipboard behind small interfaces, found per window: a test
// registers a fake in the window's registry and sees what would be opened or copied.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class WindowContext;

class UrlLauncher : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UrlLauncher)

public:
    using QObject::QObject;
    virtual void open(const QUrl& url);

    // The window's launcher: the registered one, else the system's.
    static UrlLauncher& of(WindowContext& ctx);
};

class Clipboard : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Clipboard)

public:
    using QObject::QObject;
    // Puts plain text on the system clipboard; false when the system did not take it.
    virtual bool writeText(const QString& text);
    // The clipboard's plain text; nothing when it holds none.
    virtual std::optional<QString> text() const;
    // A write whose result nobody needs.
    void setText(const QString& text) { (void)writeText(text); }

    static Clipboard& of(WindowContext& ctx);
};

// The text as a web address: only absolute http and https addresses with a host, parsed
// strictly. Links come from peers and servers, so nothing else is ever opened.
std::optional<QUrl> safeWebUrl(const QString& text);
// Opens the text with the window's launcher when it is such an address; false otherwise.
bool openWebLink(WindowContext& ctx, const QString& text);
