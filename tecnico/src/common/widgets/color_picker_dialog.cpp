/*
 * Shows a colour picker as an overlay dialog and resolves to the colour the user chose. One
 * PickerState, held in a shared pointer, is captured by the builder and by every lambda of its
 * widgets. The state therefore outlives any single build, and each build starts from the last
 * chosen colour and mode. Clicking a swatch or moving the HSV picker only records a choice. OK
 * closes with that choice and Cancel with the start colour.
 */
#include "common/widgets/color_picker_dialog.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "common/translate.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"

namespace {

// The material primaries, in their usual order.
constexpr QRgb kPrimaries[] = {0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3,
                               0xFF03A9F4, 0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39,
                               0xFFFFEB3B, 0xFFFFC107, 0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF607D8B};

// A checkable 36 × 36 button that paints its own disk. It stores its RGBA value as a property and
// uses the colour's "#rrggbb" name as its tooltip.
class Swatch final : public QToolButton {
public:
    Swatch(QColor color, QWidget* parent)
        : QToolButton(parent)
        , m_color(color)
    {
        setObjectName(QStringLiteral("colorSwatch"));
        setProperty("rgba", color.rgba());
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        setToolTip(color.name());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        // The 3 px inset leaves a 30 px disk centred in the 36 px button.
        p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        if (isChecked()) {
            // The tick is black only on light colours. Yellow 0xFFFFEB3B has a lightness of (255 +
            // 59) / 2 = 157, not above 160, so its tick is white. The polyline points suit only
            // the fixed 36 px size.
            p.setPen(QPen(m_color.lightness() > 160 ? Qt::black : Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawPolyline(QPolygonF{{11.5, 18.5}, {16, 23}, {24.5, 13.5}});
        }
    }

private:
    QColor m_color;
};

// `start` is kept for Cancel, `chosen` follows the latest pick, and `hsv` remembers which page was
// open.
struct PickerState {
    QColor start;
    QColor chosen;
    bool hsv = false;
};

} // namespace

QCoro::Task<QColor> showColorPickerDialog(WindowContext& ctx, OverlayDialogManager& manager, QColor start)
{
    auto s = std::make_shared<PickerState>(PickerState{start, start});
    DialogBuilder<QColor> builder = [&ctx, s](const DialogSetState&, const DialogClose<QColor>& close,
                                              QWidget*) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("colorPicker"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);

        auto* modes = new QHBoxLayout;
        // A QButtonGroup is exclusive by default, so only one mode button stays checked.
        auto* group = new QButtonGroup(content);
        auto* primary = new QPushButton(translate(ctx, QStringLiteral("Primary Color")), content);
        primary->setObjectName(QStringLiteral("primaryColorMode"));
        auto* wheel = new QPushButton(translate(ctx, QStringLiteral("HSV Color")), content);
        wheel->setObjectName(QStringLiteral("hsvColorMode"));
        for (QPushButton* b : {primary, wheel}) {
            b->setCheckable(true);
            group->addButton(b);
            modes->addWidget(b);
        }
        column->addLayout(modes);

        auto* pages = new QStackedWidget(content);
        auto* grid = new QWidget(pages);
        auto* gridLayout = new QGridLayout(grid);
        gridLayout->setSpacing(4);
        auto* swatches = new QButtonGroup(grid);
        int i = 0;
        for (QRgb rgba : kPrimaries) {
            auto* swatch = new Swatch(QColor::fromRgba(rgba), grid);
            // A swatch starts checked only on an exact RGBA match. A start of 0xFF2196F3 checks
            // the sixth swatch, and any other colour checks none.
            swatch->setChecked(s->chosen.rgba() == rgba);
            swatches->addButton(swatch);
            // Six per row gives 18 colours in 3 rows. Index 13 (0xFFFFC107) lands in row 13 / 6 =
            // 2, column 13 % 6 = 1.
            gridLayout->addWidget(swatch, i / 6, i % 6);
            QObject::connect(swatch, &QToolButton::clicked, swatch, [s, rgba] { s->chosen = QColor::fromRgba(rgba); });
            ++i;
        }
        pages->addWidget(grid);

        // The toolkit's own picker, as a plain child without its buttons.
        auto* hsv = new QColorDialog(s->chosen, pages);
        hsv->setObjectName(QStringLiteral("hsvColorPicker"));
        hsv->setWindowFlags(Qt::Widget);
        hsv->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        // Invalid colours are ignored, so `chosen` keeps the last valid one.
        QObject::connect(hsv, &QColorDialog::currentColorChanged, hsv, [s](const QColor& c) {
            if (c.isValid()) {
                s->chosen = c;
            }
        });
        pages->addWidget(hsv);
        column->addWidget(pages);

        // On the switch to HSV, the wheel is set to the current choice so that a swatch picked
        // first shows there too.
        auto showMode = [s, pages, grid, hsv, primary, wheel](bool isHsv) {
            s->hsv = isHsv;
            primary->setChecked(!isHsv);
            wheel->setChecked(isHsv);
            if (isHsv) {
                hsv->setCurrentColor(s->chosen);
            }
            pages->setCurrentWidget(isHsv ? static_cast<QWidget*>(hsv) : grid);
        };
        QObject::connect(primary, &QPushButton::clicked, primary, [showMode] { showMode(false); });
        QObject::connect(wheel, &QPushButton::clicked, wheel, [showMode] { showMode(true); });
        showMode(s->hsv);

        // OK and Cancel double as onSubmit and onCancel, so Enter and Escape close with the same
        // colours as the buttons.
        auto ok = [s, close] { close(s->chosen); };
        auto cancel = [s, close] { close(s->start); };
        QPushButton* okButton = dialogButton(ctx, QStringLiteral("OK"), ok);
        okButton->setObjectName(QStringLiteral("okButton"));
        return new CustomAlertDialog(
            ctx, {.content = content,
                  .actions = QList<QWidget*>{dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}),
                                             okButton},
                  .contentMaxWidth = 500,
                  .onSubmit = ok,
                  .onCancel = cancel});
    };
    const std::optional<QColor> picked = co_await manager.show<QColor>(std::move(builder));
    // A close without a value yields the start colour.
    co_return picked.value_or(start);
}
