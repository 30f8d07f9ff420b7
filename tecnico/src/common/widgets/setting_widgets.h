// Editors shared by the settings tabs and the session dialogs: the trackpad speed in percent
// and the custom image quality with its frame rate. Each settled value goes to the caller one
// second after the user stops changing it.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/debouncer.h"
#include "common/geometry.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class WindowContext;

struct TrackpadSpeedCallbacks {
    // The settled speed, one second after the last change.
    std::function<void(int)> onDebouncer{};
    // The number field's text whenever it changes.
    std::function<void(const QString&)> onTextChanged{};
    // The field's text when Enter is pressed in it.
    std::function<void(const QString&)> onSubmitted{};
};

// A slider and a number field in step, for a speed from 10 to 1000 percent. The holder is the
// caller's: it reads the current speed from it.
class TrackpadSpeedWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrackpadSpeedWidget)

public:
    static constexpr int kMin = 10;
    static constexpr int kMax = 1000;

    TrackpadSpeedWidget(WindowContext& ctx, std::shared_ptr<SimpleWrapper<int>> value,
                        TrackpadSpeedCallbacks callbacks = {}, QWidget* parent = nullptr);

    QSlider* slider() const { return m_slider; }
    QLineEdit* field() const { return m_field; }

private:
    void apply(qint64 number);
    void onTextEdited(const QString& text);
    void onReturn();
    void showValue();

    std::shared_ptr<SimpleWrapper<int>> m_value;
    TrackpadSpeedCallbacks m_callbacks;
    Debouncer<int> m_debouncerSpeed;
    QSlider* m_slider;
    QLineEdit* m_field;
};

// The quality row (and, when asked, the frame-rate row). A missing setter disables its slider.
QWidget* customImageQualityWidget(WindowContext& ctx, double startQuality, double startFps,
                                  std::function<void(double)> qualitySetter, std::function<void(double)> fpsSetter,
                                  bool fpsRowShown, bool moreQualityShown, QWidget* parent = nullptr);

// The editor bound to the default custom quality and frame rate of new sessions
// ("custom_image_quality", "custom-fps"); an option the build fixes keeps its slider disabled.
QWidget* customImageQualitySetting(WindowContext& ctx, QWidget* parent = nullptr);

// The on/off defaults of new sessions the Display tab lists: (label text key, option key), in order.
const QList<std::pair<QString, QString>>& otherDefaultSettings();
// "allow-terminal-clipboard-write" is a local option; the others are user defaults.
QString getOtherDefaultSettingOption(WindowContext& ctx, const QString& key);
// The local one is stored as "Y" or "N"; the others as given.
QCoro::Task<void> setOtherDefaultSettingOption(WindowContext& ctx, QString key, QString value);
// Fixed by the build; the local one also while the engine disables settings.
bool isOtherDefaultSettingReadOnly(WindowContext& ctx, const QString& key);

// A real number as its shortest decimal text, a whole one keeping ".0" ("55.0").
QString shortestDecimal(double value);
