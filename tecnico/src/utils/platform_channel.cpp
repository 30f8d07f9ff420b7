/*
 * Holds the process-wide method channel and forwards each call to its host function. bumpMouse is
 * the one call built on the channel, and it counts only a boolean true reply as success.
 */
#include "utils/platform_channel.h"

#include "native/window_host.h"

TvPlatformChannel& TvPlatformChannel::windowUtil()
{
    // A function-local static, so it is built once on first use and bound to windowHostMethod.
    static TvPlatformChannel channel(QString::fromLatin1(kName), &windowHostMethod);
    return channel;
}

TvPlatformChannel::TvPlatformChannel(QString name, Host host)
    : m_name(std::move(name))
    , m_host(std::move(host))
{
}

QVariant TvPlatformChannel::invoke(const QString& method, const QVariantMap& arguments) const
{
    // With no host set, for example after setHost with an empty function, the answer is a null
    // QVariant.
    return m_host ? m_host(method, arguments) : QVariant();
}

QCoro::Task<bool> TvPlatformChannel::bumpMouse(int dx, int dy)
{
    const QVariant answer = invoke(QStringLiteral("bumpMouse"), {{QStringLiteral("dx"), dx}, {QStringLiteral("dy"), dy}});
    // Any reply that is not a bool gives false, even a nonzero number or a non-empty string.
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}
