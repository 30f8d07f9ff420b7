// The window's back-navigation interceptors, by name. Open dialogs register one each so that
// a back request closes them (or is swallowed) rather than leaving the page. Desktop windows
// have no back request; the registry is kept so the dialogs' rules stay whole.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class WindowContext;

class BackButtonInterceptors final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackButtonInterceptors)

public:
    // Answers true when it consumed the request.
    using Interceptor = std::function<bool()>;

    using QObject::QObject;
    static BackButtonInterceptors& of(WindowContext& ctx);

    void add(const QString& name, Interceptor interceptor);
    void removeByName(const QString& name);
    bool has(const QString& name) const;
    // Offers a back request to the interceptors, newest first; true when one consumed it.
    bool dispatch();

private:
    std::vector<std::pair<QString, Interceptor>> m_interceptors;
};
