// A file-transfer session bundle on the stand-in, in a window with an overlay for its dialogs,
// on a virtual window clock; the local side is a temporary folder, the remote side the peer's
// sandbox folder.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <list>
#include <memory>

#include "common/launcher.h"
#include "common/platform_model.h"
#include "common/object_registry.h"
#include "common/widgets/overlay.h"
#include "common/window_context.h"
#include "common/window_kinds.h"
#include "models/ffi_bundle.h"
#include "scenario_file.h"
#include "standin.h"
#include "virtual_clock.h"
#include "wait_for.h"

namespace filemodeltest {

using testsupport::spinUntil;
using testsupport::StandIn;

class FileModelTest : public ::testing::Test {
protected:
    // "ft": POSIX, version 1.3.3, copies paced at 8000 bytes a second; "ftw": Windows-style;
    // "fta": unfinished jobs come back started; "ft132": version 1.3.2; "ft129": version 1.2.9.
    static constexpr const char* kScenario = R"({
      "peers": {
        "ft": {"platform": "Linux", "version": "1.3.3", "frame_interval_ms": 0, "transfer_bytes_per_second": 8000},
        "ftw": {"platform": "Windows", "version": "1.3.3", "frame_interval_ms": 0},
        "fta": {"platform": "Linux", "version": "1.3.3", "frame_interval_ms": 0, "transfer_bytes_per_second": 8000,
                "auto_start_last_jobs": true},
        "ft132": {"platform": "Linux", "version": "1.3.2", "frame_interval_ms": 0},
        "ft129": {"platform": "Linux", "version": "1.2.9", "frame_interval_ms": 0}
      }
    })";

    void SetUp() override
    {
        m_scenario = std::make_unique<testsupport::ScenarioFile>(kScenario);
        StandIn::resetWithEmptyStores();
        m_ctx = std::make_unique<WindowContext>(1, QStringLiteral("remote"));
        testsupport::waitForTask(m_ctx->platformFFI().init(QStringLiteral("remote")));
        auto owned = std::make_unique<testsupport::VirtualClock>();
        clock = owned.get();
        m_ctx->setClock(std::move(owned));
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        Overlay::setRoot(ctx(), new Overlay(window.get()));
        ctx().attach(window.get());
        window->show();
        ASSERT_TRUE(local.isValid());
    }

    void TearDown() override
    {
        StandIn::reset();
        m_bundles.clear();
        window.reset();
        m_ctx.reset();
        m_scenario.reset();
    }

    WindowContext& ctx() { return *m_ctx; }

    // The peer's sandbox folder, emptied.
    static QString sandbox(const QString& peer)
    {
        const QString root = QString::fromLocal8Bit(qgetenv("ONDARO_CONFIG_DIR")) + "/peer-fs/" + peer;
        return root;
    }
    static void resetSandbox(const QString& peer)
    {
        QDir(sandbox(peer)).removeRecursively();
        QDir().mkpath(sandbox(peer));
    }

    static void write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(content);
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every name below the folder, hidden ones included, sorted.
    static QStringList tree(const QString& dir)
    {
        QStringList out;
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out << QDir(dir).relativeFilePath(it.next());
        }
        out.sort();
        return out;
    }

    // A new file-transfer bundle of the peer, started, whose panes are up.
    FFI& connect(const QString& peer)
    {
        m_bundles.push_back(std::make_unique<FFI>(ctx()));
        FFI& ffi = *m_bundles.back();
        // What the peer information tells, as the scenario has it.
        ffi.ffiModel.pi.platform = peer == QLatin1String("ftw") ? QStringLiteral("Windows") : QStringLiteral("Linux");
        ffi.ffiModel.pi.version = peer == QLatin1String("ft132")   ? QStringLiteral("1.3.2")
                                  : peer == QLatin1String("ft129") ? QStringLiteral("1.2.9")
                                                                   : QStringLiteral("1.3.3");
        ffi.start(peer, {.isFileTransfer = true});
        EXPECT_TRUE(spinUntil([&] { return ffi.ffiModel.pi.isSet; }))
            << "no peer information";
        // Both panes' start-up waits, then their reads.
        pump(FileController::kStartDelayMs * 3);
        EXPECT_TRUE(pumpUntil([&] { return ffi.fileModel.remoteController.openGeneration() > 0 &&
                                           !ffi.fileModel.fileFetcher.hasPendingRemoteRead(
                                               ffi.fileModel.remoteController.directory().path); }));
        pump(FileController::kRetryDelayMs);
        return ffi;
    }

    // Everything posted so far has been handled.
    static void settle()
    {
        StandIn::flushPosts();
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Moves the window's clock in steps of 100 ms.
    void pump(int ms)
    {
        for (int done = 0; done < ms; done += 100) {
            settle();
            clock->advance(100);
        }
        settle();
    }
    // Pumps the clock until the condition holds.
    template <typename Pred>
    bool pumpUntil(Pred pred, int timeoutMs = 10000)
    {
        return spinUntil(
            [&] {
                if (pred()) {
                    return true;
                }
                clock->advance(100);
                settle();
                return pred();
            },
            timeoutMs);
    }

    // Waits for the engine without moving the window's clock.
    template <typename Pred>
    static bool waitUntil(Pred pred, int timeoutMs = 10000)
    {
        return spinUntil(
            [&] {
                settle();
                return pred();
            },
            timeoutMs);
    }

    // Runs a task the test does not wait for at once; `done` once it ended.
    struct Started {
        bool done = false;
        QString error;
    };
    static std::shared_ptr<Started> start(QCoro::Task<void> task)
    {
        auto state = std::make_shared<Started>();
        [](QCoro::Task<void> t, std::shared_ptr<Started> s) -> QCoro::Task<void> {
            try {
                co_await t;
            } catch (const std::exception& e) {
                s->error = QString::fromUtf8(e.what());
            }
            s->done = true;
        }(std::move(task), state);
        return state;
    }

    template <typename T>
    static T run(QCoro::Task<T> task)
    {
        return testsupport::waitForTask(std::move(task), 15000);
    }

    // The dialog shown now (the last one), and its button or check box by label.
    static QWidget* dialog(FFI& ffi)
    {
        const auto tags = ffi.dialogManager.tags();
        return tags.isEmpty() ? nullptr : ffi.dialogManager.viewOf(tags.last());
    }
    static QPushButton* button(QWidget* view, const QString& text)
    {
        for (auto* b : view ? view->findChildren<QPushButton*>() : QList<QPushButton*>{}) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }

    // The recorded job calls of the bundle's session, by kind.
    static QList<QJsonObject> calls(FFI& ffi, const char* fn)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& a : StandIn::session(ffi.sessionId()).value(QStringLiteral("actions")).toArray()) {
            if (a.toObject().value(QStringLiteral("fn")).toString() == QLatin1String(fn)) {
                out << a.toObject();
            }
        }
        return out;
    }

    static Entry entryOf(const QString& path, int type = Entry::kFile, qint64 size = 0)
    {
        Entry e;
        e.path = path;
        e.name = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
        e.entryType = type;
        e.size = size;
        return e;
    }

    testsupport::VirtualClock* clock = nullptr;
    std::unique_ptr<QWidget> window;
    QTemporaryDir local;

private:
    std::unique_ptr<testsupport::ScenarioFile> m_scenario;
    std::unique_ptr<WindowContext> m_ctx;
    std::list<std::unique_ptr<FFI>> m_bundles;
};

} // namespace filemodeltest
