// A remote-desktop page of peer kA against the stand-in, once its first image showed, with the
// toolbar expanded on the top edge: the stand-in's stores outlive each test of a binary.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "../windows/windows_fixture.h"
#include "desktop/pages/remote_page.h"
#include "desktop/screen/remote_desktop_screen.h"
#include "desktop/widgets/remote_toolbar.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"

namespace remotetest {

inline void forgetToolbar(wintest::Program& p)
{
    for (const char* key : {"remote-menubar-edge", "remote-menubar-frac", "remote-menubar-drag-x", "collapse_toolbar",
                            "hide-toolbar", "view-only", "show-my-cursor"}) {
        testsupport::waitForTask(p.engine().mainSetPeerOption(wintest::kA, QString::fromLatin1(key), QString()));
    }
    for (const char* key : {"allow-multi-edge-toolbar-dock", "remote-menubar-drag-left", "remote-menubar-drag-right"}) {
        testsupport::waitForTask(p.engine().mainSetLocalOption(QString::fromLatin1(key), QString()));
    }
}

struct RemoteSession {
    wintest::Program p;
    RemotePage* page = nullptr;
    FFI* ffi = nullptr;

    explicit RemoteSession(const QByteArray& scenario,
                           const std::function<void(testsupport::EngineOverrides&)>& setUp = {})
        : p({}, scenario, setUp)
    {
        if (!p.started) {
            return;
        }
        forgetToolbar(p);
        testsupport::waitForTask(p.manager().newRemoteDesktop(wintest::kA));
        auto* tabs = dynamic_cast<ConnectionTabPage*>(p.screen(1));
        page = tabs ? tabs->page(wintest::kA) : nullptr;
        ffi = page ? page->ffi() : nullptr;
        if (ffi && !wintest::firstFrameShown(*ffi)) {
            ffi = nullptr;
        }
    }

    // What the application asked of the peer under that name, in order.
    QList<QJsonObject> actions(const char* fn) const
    {
        QList<QJsonObject> out;
        for (const QJsonValue& a : testsupport::StandIn::session(ffi->sessionId()).value("actions").toArray()) {
            if (a.toObject().value("fn").toString() == QLatin1String(fn)) {
                out << a.toObject();
            }
        }
        return out;
    }

    void trigger(const char* action) const
    {
        testsupport::StandIn::postSessionEvent(
            ffi->sessionId(),
            QJsonDocument(QJsonObject{{"name", "shortcut_triggered"}, {"action", action}}).toJson(QJsonDocument::Compact));
    }

    // The page's toolbar once it shows.
    RemoteToolbar* toolbar() const
    {
        RemoteToolbar* bar = page ? page->toolbar() : nullptr;
        return bar && testsupport::spinUntil([&] { return !bar->isHidden(); }) ? bar : nullptr;
    }
};

} // namespace remotetest
