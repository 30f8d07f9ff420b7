// A window on the stand-in with a root overlay and the global bundle: what every dialog test
// needs.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "common/launcher.h"
#include "common/object_registry.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/overlay.h"
#include "models/ffi_bundle.h"
#include "standin_window.h"
#include "wait_for.h"

namespace dialogtest {

// Records what would be opened or copied instead of doing it.
class FakeLauncher final : public UrlLauncher {
public:
    void open(const QUrl& url) override { opened << url.toString(); }
    QStringList opened;
};

// Holds a text like the system's clipboard; with `refuse` set it takes no write.
class FakeClipboard final : public Clipboard {
public:
    bool writeText(const QString& text) override
    {
        if (refuse) {
            return false;
        }
        copied << text;
        held = text;
        return true;
    }
    std::optional<QString> text() const override { return held; }
    QStringList copied;
    std::optional<QString> held;
    bool refuse = false;
};

struct DialogWindow {
    explicit DialogWindow(const QByteArray& scenario = "{}",
                          const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : standIn(scenario, setUp)
        , window(std::make_unique<QWidget>())
    {
        window->resize(900, 640);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new QWidget(window.get());
        layout->addWidget(page);
        root = new Overlay(window.get());
        Overlay::setRoot(ctx(), root);
        standIn.ctx.attach(window.get());
        ffi = ctx().registry().adopt(std::make_unique<FFI>(ctx()));
        ctx().registry().put<UrlLauncher>(&launcher);
        ctx().registry().put<Clipboard>(&clipboard);
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get(), 1000);
    }

    WindowContext& ctx() { return standIn.ctx; }
    OverlayDialogManager& dm() { return ffi->dialogManager; }

    testsupport::StandInWindow standIn;
    std::unique_ptr<QWidget> window;
    QWidget* page = nullptr;
    Overlay* root = nullptr;
    FFI* ffi = nullptr;
    FakeLauncher launcher;
    FakeClipboard clipboard;
};

// A button of the view by its translated label.
inline QPushButton* buttonText(QWidget* view, const QString& text)
{
    if (!view) {
        return nullptr;
    }
    for (auto* b : view->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// Collects the result of a dialog task when it completes.
template <typename T>
struct Pending {
    bool done = false;
    bool failed = false;
    QString error;
    std::optional<T> value;
};

template <typename T>
std::shared_ptr<Pending<T>> collect(QCoro::Task<std::optional<T>> task)
{
    auto state = std::make_shared<Pending<T>>();
    [](QCoro::Task<std::optional<T>> t, std::shared_ptr<Pending<T>> s) -> QCoro::Task<void> {
        try {
            s->value = co_await t;
        } catch (const std::exception& e) {
            s->failed = true;
            s->error = QString::fromUtf8(e.what());
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

// Replaces a field's text as typing would, so bindings that follow edits see it.
inline void retype(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace dialogtest
