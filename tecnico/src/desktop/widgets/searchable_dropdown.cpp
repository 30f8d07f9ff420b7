/*
 * A value picker in two modes. In selector mode a DropdownButton opens a Qt::Popup frame, built
 * anew at each opening, where a search field filters a list that draws dividers as disabled lines.
 * The other mode is a line edit with a case-insensitive, match-anywhere completer over a model of
 * the non-divider items, plus an arrow that lists them all. Both modes keep m_items and m_current,
 * show the current value's label, and end in pick(), which closes the popup, stores the value and
 * emits picked.
 */
#include "desktop/widgets/searchable_dropdown.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/outside_text.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"

namespace {

// The role holding an item's value next to its shown label, in both the completer's model and the
// popup's list.
constexpr int kValueRole = Qt::UserRole + 1;

// The closed selector: the label centred on one line, cut with an ellipsis, and an arrow.
class DropdownButton final : public QAbstractButton {
public:
    explicit DropdownButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("dropdownButton"));
        setCursor(Qt::PointingHandCursor);
        // WA_Hover repaints the button when the pointer enters or leaves it, which the hover fill
        // in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {160, 32}; }
    QSize minimumSizeHint() const override { return {60, 32}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const ThemeColors& colors = MyTheme::colors(this);
        if (underMouse() && isEnabled()) {
            p.fillRect(rect(), colors.hover);
        }
        const QColor ink = isEnabled() ? colors.text : QColor(0x9E9E9E);
        // The text keeps 8 px on the left and 26 px on the right, clear of the 20 px arrow drawn
        // 24 px from the right edge.
        const QRect textBox = rect().adjusted(8, 0, -26, 0);
        p.setPen(ink);
        p.drawText(textBox, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
        p.drawPixmap(QRect(width() - 24, (height() - 20) / 2, 20, 20),
                     app_icons::pixmap(QStringLiteral("arrow_drop_down"), ink, 20, devicePixelRatioF()));
    }
};

} // namespace

SearchableDropdown::SearchableDropdown(WindowContext& ctx, Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("searchableDropdown"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Selector mode builds only the button; m_field, m_model and m_completer stay null, which the
    // other methods use to tell the modes apart.
    if (mode == Mode::selector) {
        m_button = new DropdownButton(this);
        connect(m_button, &QAbstractButton::clicked, this, &SearchableDropdown::openList);
        row->addWidget(m_button);
        return;
    }
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("dropdownField"));
    m_model = new QStandardItemModel(this);
    m_completer = new QCompleter(m_model, this);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_field->setCompleter(m_completer);
    connect(m_completer, QOverload<const QModelIndex&>::of(&QCompleter::activated), this,
            [this](const QModelIndex& index) { pick(index.data(kValueRole).toString()); });
    auto* arrow = new QToolButton(m_field);
    arrow->setObjectName(QStringLiteral("dropdownArrow"));
    arrow->setAutoRaise(true);
    arrow->setCursor(Qt::PointingHandCursor);
    arrow->setIcon(QIcon(app_icons::pixmap(QStringLiteral("arrow_drop_down"), QColor(0x757575), 20, 2.0)));
    // The layout inside the line edit pushes the arrow to its right end, and the 26 px text margin
    // keeps typed text from running under it.
    auto* inner = new QHBoxLayout(m_field);
    inner->setContentsMargins(0, 0, 2, 0);
    inner->addStretch(1);
    inner->addWidget(arrow);
    m_field->setTextMargins(0, 0, 26, 0);
    connect(arrow, &QToolButton::clicked, this, &SearchableDropdown::openList);
    row->addWidget(m_field);
}

SearchableDropdown::~SearchableDropdown()
{
    delete m_popup;
}

void SearchableDropdown::setItems(const QList<DropdownItem>& items)
{
    m_items = items;
    // Only the editable mode has a model; dividers are left out of it, so the completer never
    // offers them.
    if (m_model) {
        m_model->clear();
        for (const DropdownItem& item : items) {
            if (item.divider) {
                continue;
            }
            auto* row = new QStandardItem(item.label);
            row->setData(item.value, kValueRole);
            row->setToolTip(outsideToolTip(item.label));
            m_model->appendRow(row);
        }
    }
    // The current value is shown again because its label may differ in the new items, or it may
    // now be among them.
    setCurrentValue(m_current);
}

QString SearchableDropdown::labelOf(const QString& value) const
{
    for (const DropdownItem& item : m_items) {
        if (!item.divider && item.value == value) {
            return item.label;
        }
    }
    // A value that is not among the items is shown as itself.
    return value;
}

void SearchableDropdown::setCurrentValue(const QString& value)
{
    m_current = value;
    const QString label = labelOf(value);
    if (m_button) {
        m_button->setText(outsideText(label));
        m_button->setToolTip(outsideToolTip(label));
    } else if (m_field->text() != label) {
        m_field->setText(label);
    }
}

QString SearchableDropdown::fieldText() const
{
    return m_button ? m_button->text() : m_field->text();
}

bool SearchableDropdown::isListOpen() const
{
    if (m_completer) {
        return m_completer->popup()->isVisible();
    }
    return m_popup && m_popup->isVisible();
}

void SearchableDropdown::openList()
{
    if (!isEnabled()) {
        return;
    }
    if (m_completer) {
        m_field->setFocus();
        // The empty prefix makes the completer list every item, not only those matching the typed
        // text.
        m_completer->setCompletionPrefix(QString());
        m_completer->complete();
        return;
    }
    // Each opening builds the popup again from m_items and the current value, replacing the
    // previous one.
    delete m_popup;
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("dropdownPopup"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(m_popup);
    column->setContentsMargins(4, 4, 4, 4);
    m_search = new QLineEdit(m_popup);
    m_search->setObjectName(QStringLiteral("dropdownSearch"));
    m_search->setPlaceholderText(translate(m_ctx, QStringLiteral("Search")));
    column->addWidget(m_search);
    m_list = new QListWidget(m_popup);
    m_list->setObjectName(QStringLiteral("dropdownList"));
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setWordWrap(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const DropdownItem& item : std::as_const(m_items)) {
        auto* row = new QListWidgetItem(item.divider ? QString() : outsideText(item.label), m_list);
        row->setData(kValueRole, item.value);
        if (item.divider) {
            // A divider cannot be selected or clicked; it is a 9 px row carrying a horizontal line
            // widget.
            row->setFlags(Qt::NoItemFlags);
            row->setSizeHint(QSize(0, 9));
            auto* line = new QFrame(m_list);
            line->setFrameShape(QFrame::HLine);
            line->setEnabled(false);
            m_list->setItemWidget(row, line);
        } else {
            row->setToolTip(outsideToolTip(item.label));
            if (item.value == m_current) {
                m_list->setCurrentItem(row);
            }
        }
    }
    column->addWidget(m_list);
    connect(m_search, &QLineEdit::textChanged, this, &SearchableDropdown::filter);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) {
            pick(item->data(kValueRole).toString());
        }
    });
    // itemActivated covers keyboard activation as well as clicks.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item->flags() & Qt::ItemIsEnabled) {
            pick(item->data(kValueRole).toString());
        }
    });
    // 48 px for the search field and margins, up to 8 rows of the first row's height, and 8 px
    // more: 20 items with 18 px rows give 48 + 144 + 8 = 200 px, at least 200 px wide.
    const int rows = std::min<int>(int(m_items.size()), 8);
    m_popup->resize(std::max(width(), 200), 48 + rows * m_list->sizeHintForRow(0) + 8);
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_search->setFocus();
}

void SearchableDropdown::filter(const QString& text)
{
    if (!m_list) {
        return;
    }
    const QString needle = text.toLower();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        // Dividers are exactly the rows built without ItemIsEnabled.
        const bool divider = !(row->flags() & Qt::ItemIsEnabled);
        // The stored value, not the shown label: a translated name still answers to its key.
        const bool keep = divider ? needle.isEmpty() : row->data(kValueRole).toString().toLower().contains(needle);
        row->setHidden(!keep);
    }
}

QStringList SearchableDropdown::shownValues() const
{
    QStringList out;
    if (m_completer) {
        // The completion model holds only the rows matching the current completion prefix.
        QAbstractItemModel* model = m_completer->completionModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            out << model->index(i, 0).data(kValueRole).toString();
        }
        return out;
    }
    if (!m_list) {
        return out;
    }
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        if (!row->isHidden()) {
            // A shown divider is reported as an empty string, so the list lines up with the
            // visible rows.
            out << ((row->flags() & Qt::ItemIsEnabled) ? row->data(kValueRole).toString() : QString());
        }
    }
    return out;
}

void SearchableDropdown::pick(const QString& value)
{
    // A pick from the completer has no popup to close.
    if (m_popup) {
        m_popup->hide();
        // deleteLater, as pick runs inside a signal sent by the list, a child of the popup.
        m_popup->deleteLater();
    }
    setCurrentValue(value);
    Q_EMIT picked(value);
}

void SearchableDropdown::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Disabling the widget hides an open popup; it is deleted at the next opening, pick or
    // destruction.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_popup) {
        m_popup->hide();
    }
}
