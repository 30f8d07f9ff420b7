// What the canvas model needs of the page that shows a session: the window's geometry, the
// scroll views' controllers and a frame ticker. The page provides them; tests fake them.
#pragma once

#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class WindowClock;

// The session window's logical size and device pixel ratio.
class ViewGeometry {
public:
    virtual ~ViewGeometry() = default;
    virtual QSizeF logicalSize() const = 0;
    virtual double devicePixelRatio() const = 0;
};

// Where an attached scroll view stands.
struct ScrollPosition {
    double offset = 0;
    double maxOffset = 0;
    double extentBefore = 0;
    double extentInside = 0;
    double extentAfter = 0;
};

// One axis of a scroll view; without a view attached it has no position.
class ScrollController {
public:
    virtual ~ScrollController() = default;
    virtual std::optional<ScrollPosition> position() const { return std::nullopt; }
    virtual void jumpTo(double /*offset*/) {}
};

// Calls its callback once a displayed frame with the time since it started.
class FrameTicker {
public:
    using Callback = std::function<void(std::chrono::microseconds elapsed)>;
    virtual ~FrameTicker() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Makes the tickers of a page.
using FrameTickerFactory = std::function<std::unique_ptr<FrameTicker>(FrameTicker::Callback)>;

// A ticker every ~16 ms on the window's clock (Qt timers in a window, virtual time in tests).
FrameTickerFactory clockFrameTickers(WindowClock& clock);
