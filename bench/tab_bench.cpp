// Adding one more session tab to a window that already has N: the pages of the open tabs stay
// where they are, so the page area's share should not follow N. The strip's share does: it
// refreshes every item, and in a window too narrow for them all it also tracks which are hidden.
#include <QCoreApplication>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <memory>

#include "utils/shell_window.h"
#include "common/widgets/tab_controller.h"
#include "desktop/widgets/tabbar_widget.h"
#include "standin_window.h"

namespace {

// A shown remote-desktop window on the stand-in with its tab host.
struct TabHost {
    explicit TabHost(int width)
    {
        standIn.ctx.launch().currentWindowId = 3;
        tab = new DesktopTab(controller);
        window->layout()->addWidget(tab);
        window->resize(width, 720);
        window->show();
    }
    void add(const QString& key) { controller.add(TabInfo{.key = key, .label = key, .page = new QWidget}); }
    // Runs what the last change left queued: layout, painting and the deletion of dropped widgets.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    testsupport::StandInWindow standIn{R"({"flags": {"outgoing_only": false, "incoming_only": false}})"};
    std::unique_ptr<ShellWindow> window = std::make_unique<ShellWindow>(standIn.ctx);
    DesktopTabController controller{standIn.ctx, DesktopTabType::remoteScreen};
    DesktopTab* tab = nullptr;
};

void BM_AddTabAfterOpenTabs(benchmark::State& state)
{
    const int open = int(state.range(0));
    TabHost host(int(state.range(1)));
    for (int i = 0; i < open; ++i) {
        host.add(QStringLiteral("peer-%1").arg(i));
    }
    TabHost::settle();
    const QString key = QStringLiteral("new-peer");
    for (auto _ : state) {
        host.add(key);

        state.PauseTiming();
        if (host.tab->pageArea()->count() != open + 1) {
            state.SkipWithError("the new tab's page is not in the page area");
            break;
        }
        host.controller.remove(open);
        TabHost::settle();
        state.ResumeTiming();
    }
    // Open tabs the strip shows less than enough of (the list may still name a removed tab).
    int hidden = 0;
    for (const QString& k : host.tab->invisibleTabKeys()) {
        hidden += host.controller.indexOfKey(k) >= 0 ? 1 : 0;
    }
    state.counters["hidden_tabs"] = hidden;
}

} // namespace

// Open tabs and window width: 1280 pixels hide some of 32 tabs, 8000 show them all.
BENCHMARK(BM_AddTabAfterOpenTabs)
    ->ArgNames({"open", "width"})
    ->Args({1, 1280})
    ->Args({8, 1280})
    ->Args({32, 1280})
    ->Args({32, 8000})
    ->Unit(benchmark::kMicrosecond);
