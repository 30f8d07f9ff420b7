// Small controls the settings tabs, the session toolbar and the connection manager share: the
// combo box, the audio input chooser with its device operations, and the help icon.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QComboBox;
class QTimer;
class WindowContext;

// A drop-down over `values` that reports the matching entry of `keys`.
class ComboBox final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComboBox)

public:
    // An `initialKey` not among the keys shows the first value.
    ComboBox(QStringList keys, QStringList values, const QString& initialKey, std::function<void(const QString&)> onChanged,
             bool enabled = true, QWidget* parent = nullptr);

    const QString& shownValue() const { return m_shown; }
    QComboBox* comboBox() const { return m_combo; }

private:
    // An empty choice or the one shown reports nothing; a repeated text reports its first key.
    void choose(int index);

    QStringList m_keys;
    QStringList m_values;
    std::function<void(const QString&)> m_onChanged;
    QString m_shown;
    QComboBox* m_combo;
};

// The chooser of the audio input of incoming sessions, or of the voice-call microphone.
class AudioInput final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioInput)

public:
    using Select = std::function<void(const QString& device)>;
    using Builder = std::function<QWidget*(const QStringList& devices, const QString& current, const Select& select)>;

    struct DevicesInfo {
        QStringList devices;
        QString current;
    };

    // Shows nothing until the devices are known, and nothing when there are none.
    AudioInput(WindowContext& ctx, Builder builder, bool isCm, bool isVoiceCall, QWidget* parent = nullptr);

    // The translated "System Sound" where the engine can capture the system sound, else "".
    static QString getDefault(WindowContext& ctx);
    // The stored choice: the engine's voice-call device, or the option "audio-input".
    static QCoro::Task<QString> getAudioInput(WindowContext& ctx, bool isCm, bool isVoiceCall);
    // The stored choice, or the default when none is stored.
    static QCoro::Task<QString> getValue(WindowContext& ctx, bool isCm, bool isVoiceCall);
    // The input devices, "System Sound" first where it can be captured, and the current one.
    static QCoro::Task<DevicesInfo> getDevicesInfo(WindowContext& ctx, bool isCm, bool isVoiceCall);
    // Stores the choice; the default is stored as "".
    static QCoro::Task<void> setDevice(WindowContext& ctx, QString device, bool isCm, bool isVoiceCall);
};

// A help mark whose tip shows above it while the pointer rests on it, or after a click.
class InfoTooltipIcon final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InfoTooltipIcon)

public:
    InfoTooltipIcon(WindowContext& ctx, const QString& tipKey, QWidget* parent = nullptr);

    const QString& tipText() const { return m_tip; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showTip();

    QString m_tip;
    QTimer* m_hover;
};
