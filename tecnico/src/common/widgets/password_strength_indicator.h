// Three bars and a label that follow a password's strength: grey for the empty password, then
// "Weak", "Medium" or "Strong" by the two thresholds.
#pragma once

#include <QPointer>
#include <QWidget>

class ObservableText;
class QLabel;
class WindowContext;

class PasswordStrengthIndicator final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordStrengthIndicator)

public:
    // The label's text key for a strength: empty, "Weak", "Medium" or "Strong".
    static QString labelKey(bool empty, double strength, double weakMedium, double mediumStrong);

    PasswordStrengthIndicator(WindowContext& ctx, ObservableText* password, double weakMedium = 0.33,
                              double mediumStrong = 0.67, QWidget* parent = nullptr);

    // The colours of the three bars, left to right.
    QList<QColor> barColors() const;
    QString label() const;

private:
    void update(const QString& password);

    WindowContext& m_ctx;
    double m_weakMedium;
    double m_mediumStrong;
    QList<QWidget*> m_bars;
    QLabel* m_label;
};
