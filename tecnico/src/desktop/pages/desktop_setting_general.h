// The General tab of the settings: the service, theme, language, hardware codec, audio input,
// recording, the Wayland card, the "Other" switches and the keyboard-shortcut card. It reads its
// values when built; rows that change the tab's shape rebuild it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class WindowContext;

// The relay fallback delay's "Apply": shown while the trimmed texts differ; enabled unless the
// text ends with "." or reads 0. An empty text may be applied: it is the way back to the
// engine's default.
struct RelayDelayApply {
    bool visible = false;
    bool enabled = false;
};
RelayDelayApply relayDelayApply(const QString& current, const QString& saved, bool webrtcOn, bool fixed);
// What the field admits: a whole number 0 to 99 without a leading zero, optionally "." and at
// most one decimal digit (and the empty text).
bool relayDelayAdmits(const QString& text);

class GeneralTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GeneralTab)

public:
    explicit GeneralTab(WindowContext& ctx, QWidget* parent = nullptr);
    void rebuild();

private:
    QWidget* serviceCard();
    QWidget* themeCard();
    QWidget* languageCard();
    QWidget* recordingCard();
    QWidget* otherCard();
    QWidget* relayDelayRow(bool webrtcOn);

    WindowContext& m_ctx;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_cards;
    bool m_serviceButtonEnabled = true;
};
