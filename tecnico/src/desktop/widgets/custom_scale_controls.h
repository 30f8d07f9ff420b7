// The sliders of the display menu: the edge-scroll thickness and the custom scale, both with a
// thumb that is a small rounded rectangle showing the value and its unit.
#pragma once

#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "common/debouncer.h"

class FFI;
class QToolButton;

// What a value thumb shows at slider position `pos` (0 to 1): `display` of it, else the
// position over min..max rounded, followed directly by the unit.
QString rectValueThumbText(double pos, double min, double max, const QString& unit,
                           const std::function<int(double)>& display = {});

// A horizontal integer slider whose thumb is a 52 x 24 rounded rectangle with the value.
class RectValueSlider final : public QSlider {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RectValueSlider)

public:
    static constexpr int kThumbWidth = 52;
    static constexpr int kThumbHeight = 24;

    RectValueSlider(double min, double max, QString unit, std::function<int(double)> display = {},
                    QWidget* parent = nullptr);
    // The thumb's text now.
    QString thumbText() const;
    QSize sizeHint() const override;
    // Puts the thumb at `pos` (0 to 1): on the nearest step, showing the value of `pos` itself.
    void setPosition(double pos);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double position() const;

    double m_min;
    double m_max;
    QString m_unit;
    std::function<int(double)> m_display;
    // Set by setPosition, kept while the slider stands on its step.
    std::optional<double> m_exactPos;
};

// The edge-scroll zone's thickness, 20 to 150 logical pixels in whole steps. Without a
// handler it is disabled. It keeps no value of its own beyond what it shows.
class EdgeThicknessControl final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EdgeThicknessControl)

public:
    static constexpr int kMin = 20;
    static constexpr int kMax = 150;

    EdgeThicknessControl(double value, std::function<void(double)> onChanged, QWidget* parent = nullptr);
    RectValueSlider* slider() const { return m_slider; }

private:
    RectValueSlider* m_slider;
};

// The custom scale row: minus, the slider and plus. Each change shows at once; the percent
// reaches the session once it has stayed 300 ms, or when the row goes.
class CustomScaleMenuControls final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomScaleMenuControls)

public:
    static constexpr int kDebounceMs = 300;

    CustomScaleMenuControls(FFI& ffi, std::function<void(int)> onChanged = {}, QWidget* parent = nullptr);
    ~CustomScaleMenuControls() override;

    int scaleValue() const { return m_scaleValue; }
    double sliderPosition() const { return m_sliderPos; }
    RectValueSlider* slider() const { return m_slider; }

    void nudgeScale(int delta);
    void onSliderChanged(double pos);

private:
    void showValue(int percent, double pos);
    static QCoro::Task<void> applyScale(QPointer<FFI> ffi, QPointer<CustomScaleMenuControls> self, int percent);
    QCoro::Task<void> readInitial();

    QPointer<FFI> m_ffi;
    std::function<void(int)> m_onChanged;
    int m_scaleValue = 100;
    double m_sliderPos = 0;
    RectValueSlider* m_slider;
    QToolButton* m_minus;
    QToolButton* m_plus;
    Debouncer<int> m_debouncer;
    bool m_showing = false;
};
