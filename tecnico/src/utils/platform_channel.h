#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>

// The method channel to the program's native window host. The host belongs to the process,
// not to a window, so one channel serves every window.
class TvPlatformChannel final {
public:
    // Answers one method call; a null value means the host did not answer.
    using Host = std::function<QVariant(const QString& method, const QVariantMap& arguments)>;

    static constexpr auto kName = "org.talvoren.talvoren/host";

    // The process's channel (`_windowUtil`), bound to the native window host.
    static TvPlatformChannel& windowUtil();

    TvPlatformChannel(QString name, Host host);

    const QString& name() const { return m_name; }

    // Asks the host to move the mouse pointer by (dx, dy); true only when the host answers true.
    QCoro::Task<bool> bumpMouse(int dx, int dy);

    // Replaces the host, for tests.
    void setHost(Host host) { m_host = std::move(host); }

private:
    QVariant invoke(const QString& method, const QVariantMap& arguments) const;

    QString m_name;
    Host m_host;
};
