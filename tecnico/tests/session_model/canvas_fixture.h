// A bundle whose session the stand-in knows (so its options answer) but whose stream is not
// read, with a fake window geometry, fake scroll views and the window's clock made virtual.
#pragma once

#include "bundle_fixture.h"
#include "common/state_model.h"
#include "models/canvas_model.h"
#include "virtual_clock.h"

namespace canvastest {

struct FakeGeometry final : ViewGeometry {
    QSizeF size;
    double ratio = 1.0;
    QSizeF logicalSize() const override { return size; }
    double devicePixelRatio() const override { return ratio; }
};

// One axis of a scroll view over content `maxOffset` longer than the view.
struct FakeScroll final : ScrollController {
    double offset = 0;
    double maxOffset = 0;
    double viewExtent = 100;
    std::optional<ScrollPosition> position() const override
    {
        return ScrollPosition{offset, maxOffset, offset, viewExtent, maxOffset - offset};
    }
    void jumpTo(double to) override { offset = to; }
};

class CanvasTest : public bundletest::BundleTest {
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        auto clock = std::make_unique<testsupport::VirtualClock>();
        vclock = clock.get();
        ctx().setClock(std::move(clock));
        ffi = &bundle();
        const QString added = ctx().engine().sessionAddSync(ffi->sessionId(), QStringLiteral("111"), false, false,
                                                            false, false, false, QString(), false, QString(), false,
                                                            std::nullopt, QString());
        ASSERT_TRUE(added.isEmpty()) << added.toStdString();
        canvas().geometry = geometry;
    }

    CanvasModel& canvas() { return ffi->canvasModel; }

    // The window's size for a view of w × h below the tab bar.
    void setView(double w, double h, double ratio = 1.0)
    {
        geometry->size = QSizeF(w, h + StateGlobal::kTabBarHeight);
        geometry->ratio = ratio;
    }
    void setDisplays(double w, double h) { ffi->ffiModel.rect = QRectF(0, 0, w, h); }
    void setViewStyle(const QString& style)
    {
        testsupport::waitForTask(ctx().engine().sessionSetViewStyle(ffi->sessionId(), style));
    }
    void setScrollStyle(const QString& style)
    {
        testsupport::waitForTask(ctx().engine().sessionSetScrollStyle(ffi->sessionId(), style));
    }
    void attachScrollViews()
    {
        canvas().horizontal = horizontal;
        canvas().vertical = vertical;
    }

    FFI* ffi = nullptr;
    testsupport::VirtualClock* vclock = nullptr;
    std::shared_ptr<FakeGeometry> geometry = std::make_shared<FakeGeometry>();
    std::shared_ptr<FakeScroll> horizontal = std::make_shared<FakeScroll>();
    std::shared_ptr<FakeScroll> vertical = std::make_shared<FakeScroll>();
};

} // namespace canvastest
