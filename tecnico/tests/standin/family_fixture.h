#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "common/window_context.h"
#include "generated_bridge/talvoren_impl.h"
#include "common/platform_model.h"
#include "scenario_file.h"
#include "standin.h"
#include "wait_for.h"

namespace standintest {

// A window on the real stand-in whose engine API object talks to it directly.
class Family : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from empty stores.
        testsupport::StandIn::resetWithEmptyStores();
        api = &ctx.platformFFI().createEngineApi(talvoren::TalvorenWire::libraryLookup(testsupport::StandIn::library()));
    }

    static QString configFile(const char* name)
    {
        return QDir(QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR"))).filePath(QString::fromLatin1(name));
    }

    static QJsonObject object(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QJsonArray array(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

    WindowContext ctx{0, QStringLiteral("main")};
    talvoren::TalvorenImpl* api = nullptr;
};

// A window started the way the program starts it, recording every global event it receives.
class EventWindow final {
public:
    explicit EventWindow(const char* kind, int id = 0)
        : ctx(std::make_unique<WindowContext>(id, QString::fromLatin1(kind)))
    {
        testsupport::waitForTask(ctx->platformFFI().init(QString::fromLatin1(kind)));
        ctx->platformFFI().setEventCallback([this](QJsonObject e) -> QCoro::Task<void> {
            events << e;
            co_return;
        });
    }

    talvoren::TalvorenImpl& api() { return ctx->engine(); }

    // Waits for the next event of that name and takes it (and what came before it) off the list.
    QJsonObject next(const QString& name, int timeoutMs = 5000)
    {
        QJsonObject found;
        testsupport::spinUntil(
            [&] {
                for (qsizetype i = 0; i < events.size(); ++i) {
                    if (events[i].value("name").toString() == name) {
                        found = events[i];
                        events.remove(0, i + 1);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    std::unique_ptr<WindowContext> ctx;
    QList<QJsonObject> events;
};

} // namespace standintest
