/*
 * Shows a password's strength as three coloured bars and a translated label. The constructor
 * builds the row and paints it once for the current value, then repaints whenever the observed
 * text changes. labelKey turns the strength score into a key using two thresholds. Each bar's
 * colour is also stored as a property, so barColors can report it back.
 */
#include "common/widgets/password_strength_indicator.h"

#include <QHBoxLayout>
#include <QLabel>

#include "common/observable.h"
#include "common/password_rules.h"
#include "common/translate.h"

namespace {

const QColor kGrey = QColor::fromRgb(0xBD, 0xBD, 0xBD);
const QColor kYellow = QColor::fromRgb(0xFF, 0xC1, 0x07);
const QColor kBlue = QColor::fromRgb(0x21, 0x96, 0xF3);
const QColor kGreen = QColor::fromRgb(0x4C, 0xAF, 0x50);

void paintBar(QWidget* bar, const QColor& color)
{
    // The colour is kept as a property so barColors can read it back without parsing the style
    // sheet.
    bar->setProperty("barColor", color);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(color.name()));
}

} // namespace

QString PasswordStrengthIndicator::labelKey(bool empty, double strength, double weakMedium, double mediumStrong)
{
    if (empty) {
        return {};
    }
    if (strength < weakMedium) {
        return QStringLiteral("Weak");
    }
    return strength < mediumStrong ? QStringLiteral("Medium") : QStringLiteral("Strong");
}

PasswordStrengthIndicator::PasswordStrengthIndicator(WindowContext& ctx, ObservableText* password, double weakMedium,
                                                     double mediumStrong, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_weakMedium(weakMedium)
    , m_mediumStrong(mediumStrong)
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("passwordStrength"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // All three bars get stretch 1, so they share the width equally, and the label after them
    // keeps its natural width.
    for (int i = 0; i < 3; ++i) {
        auto* bar = new QWidget(this);
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setFixedHeight(4);
        m_bars << bar;
        row->addWidget(bar, 1);
    }
    // Plain text keeps a translated string from being read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label);
    // Painting once before connecting shows the current value's strength straight away.
    update(password->value());
    connect(password, &ObservableText::valueChanged, this, &PasswordStrengthIndicator::update);
}

void PasswordStrengthIndicator::update(const QString& password)
{
    const double strength = passwordStrength(password);
    const QString key = labelKey(password.isEmpty(), strength, m_weakMedium, m_mediumStrong);
    // Weak lights one bar yellow, Medium two bars blue and Strong all three green; the empty
    // password leaves all three grey.
    QList<QColor> colors{kGrey, kGrey, kGrey};
    if (key == QLatin1String("Weak")) {
        colors[0] = kYellow;
    } else if (key == QLatin1String("Medium")) {
        colors[0] = colors[1] = kBlue;
    } else if (key == QLatin1String("Strong")) {
        colors = {kGreen, kGreen, kGreen};
    }
    for (int i = 0; i < 3; ++i) {
        paintBar(m_bars[i], colors[i]);
    }
    m_label->setText(key.isEmpty() ? QString() : translate(m_ctx, key));
    // The label is hidden when there is no key, so no empty label takes space in the row.
    m_label->setVisible(!key.isEmpty());
}

QList<QColor> PasswordStrengthIndicator::barColors() const
{
    QList<QColor> out;
    for (QWidget* bar : m_bars) {
        out << bar->property("barColor").value<QColor>();
    }
    return out;
}

QString PasswordStrengthIndicator::label() const
{
    return m_label->text();
}
