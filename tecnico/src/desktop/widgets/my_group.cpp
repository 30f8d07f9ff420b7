/*
 * Shows the account's group page. A stack picks the login button, the network error, a spinner or
 * the body from the user and group models. The body holds a left panel, a search field over a list
 * of device groups and users, and the peer view. The search text and the selection live in
 * GroupModel observables: rows only write there, and the list is rebuilt from scratch on each
 * change. resizeEvent switches the body between side by side and stacked.
 */
#include "desktop/widgets/my_group.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOption>
#include <QVBoxLayout>

#include "common/fixed_colors.h"
#include "common/detached.h"
#include "common/object_registry.h"
#include "common/outside_text.h"
#include "common/str_color.h"
#include "common/text_editing_controller.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/text_field_binding.h"
#include "desktop/widgets/error_banner.h"
#include "desktop/widgets/login.h"
#include "desktop/widgets/peers_view.h"
#include "models/ffi_bundle.h"

namespace {

// Also the width of a row's size hint when the row has no layout.
constexpr int kLeftPanelWidth = 200;
// Narrower than this, the panel goes above the peers.
constexpr int kCompactWidth = 640;
constexpr QRgb kDeviceGroupColor = 0xFF0071FF;

// The needle must already be lowercase, and an empty needle matches everything. "Ann" with "an"
// compares "ann" with "an" and matches.
bool containsLower(const QString& text, const QString& lowerNeedle)
{
    return lowerNeedle.isEmpty() || text.toLower().contains(lowerNeedle);
}

// Rows pass clicks through to themselves.
QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so names are never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

TextEditingController& searchUserController(WindowContext& ctx)
{
    const QString tag = QStringLiteral("searchUserController");
    // One controller per window registry, created on first use and then found by its tag; the
    // registry owns it.
    if (auto* controller = ctx.registry().find<TextEditingController>(tag)) {
        return *controller;
    }
    return *ctx.registry().adopt(std::make_unique<TextEditingController>(), tag);
}

AccessibleItemRow::AccessibleItemRow(QString name, bool isDeviceGroup, QWidget* parent)
    : QAbstractButton(parent)
    , m_name(std::move(name))
    , m_isDeviceGroup(isDeviceGroup)
{
    // The row paints only its background; child widgets supply its content.
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void AccessibleItemRow::setSelectedRow(bool selected)
{
    m_selected = selected;
    update();
}

QSize AccessibleItemRow::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(kLeftPanelWidth, 32);
}

void AccessibleItemRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ThemeColors& colors = MyTheme::colors(this);
    if (m_selected) {
        // lighter(170) brightens the accent by 70%. A theme with no valid accent gets a fixed
        // light blue.
        painter.fillRect(rect(), colors.accent.isValid() ? colors.accent.lighter(170) : QColor(0xE3F2FD));
    } else if (underMouse()) {
        painter.fillRect(rect(), colors.hover);
    }
}

MyGroup::MyGroup(WindowContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("myGroup"));
    FFI* ffi = globalFFI(ctx);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    // Without FFI the stack stays empty and the model pointers stay null; showState, select and
    // _buildLeftList check them and return early.
    if (!ffi) {
        return;
    }
    m_user = &ffi->userModel;
    m_group = &ffi->groupModel;

    m_loggedOut = loginButtonPage(ctx, QStringLiteral("myGroupLogin"), m_stack);
    m_stack->addWidget(m_loggedOut);

    m_network = netWorkErrorWidget(ctx, m_stack);
    m_stack->addWidget(m_network);

    m_loading = new QWidget(m_stack);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    auto* spinner = new QProgressBar(m_loading);
    spinner->setObjectName(QStringLiteral("myGroupLoading"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_body = new QWidget(m_stack);
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // Guarded, so the banner's close callback does nothing once the model is gone. The callback
    // clears the load error.
    QPointer<GroupModel> group = m_group;
    bodyColumn->addWidget(buildErrorBanner(ctx, &m_group->groupLoading, &m_group->groupLoadError,
                                           [group] {
                                               if (group) {
                                                   group->groupLoadError.setValue({});
                                               }
                                           },
                                           m_body));
    m_bodyLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    bodyColumn->addLayout(m_bodyLayout, 1);
    m_leftPanel = new QFrame(m_body);
    m_leftPanel->setObjectName(QStringLiteral("myGroupLeftPanel"));
    static_cast<QFrame*>(m_leftPanel)->setFrameShape(QFrame::StyledPanel);
    auto* leftColumn = new QVBoxLayout(m_leftPanel);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(_buildLeftHeader(m_leftPanel));
    m_listScroll = new QScrollArea(m_leftPanel);
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    leftColumn->addWidget(m_listScroll, 1);
    m_peerView = new MyGroupPeerView(ctx, m_body);
    m_bodyLayout->addWidget(m_leftPanel);
    m_bodyLayout->addWidget(m_peerView, 1);
    m_stack->addWidget(m_body);
    // Sets the side-by-side layout before the first list is built into m_listScroll.
    _buildLandscape();
    _buildLeftList();

    connect(&m_user->userName, &ObservableText::valueChanged, this, &MyGroup::showState);
    connect(&m_user->networkError, &ObservableText::valueChanged, this, &MyGroup::showState);
    connect(&m_group->groupLoading, &ObservableBool::valueChanged, this, &MyGroup::showState);
    // The page changes with each list, because the loading page is chosen only while all three are
    // empty.
    for (auto signal : {&GroupModel::deviceGroupsChanged, &GroupModel::usersChanged, &GroupModel::peersChanged}) {
        connect(m_group, signal, this, &MyGroup::showState);
    }
    connect(m_group, &GroupModel::deviceGroupsChanged, this, &MyGroup::_buildLeftList);
    connect(m_group, &GroupModel::usersChanged, this, &MyGroup::_buildLeftList);
    connect(&m_group->searchAccessibleItemNameText, &ObservableText::valueChanged, this, &MyGroup::_buildLeftList);
    connect(&m_group->selectedAccessibleItemName, &ObservableText::valueChanged, this, &MyGroup::_buildLeftList);
    connect(&m_group->isSelectedDeviceGroup, &ObservableBool::valueChanged, this, &MyGroup::_buildLeftList);
    connect(&m_user->userName, &ObservableText::valueChanged, this, &MyGroup::_buildLeftList);
    showState();
}

void MyGroup::showState()
{
    if (!m_user || !m_group) {
        return;
    }
    // Checked in priority order: no user name, then a network error, then loading with nothing to
    // show, then the body. A reload while groups already exist keeps the body visible.
    if (m_user->userName.value().isEmpty()) {
        m_stack->setCurrentWidget(m_loggedOut);
    } else if (!m_user->networkError.value().isEmpty()) {
        m_stack->setCurrentWidget(m_network);
    } else if (m_group->groupLoading.value() && m_group->deviceGroups().isEmpty() && m_group->users().isEmpty() &&
               m_group->peers().isEmpty()) {
        m_stack->setCurrentWidget(m_loading);
    } else {
        m_stack->setCurrentWidget(m_body);
    }
}

QWidget* MyGroup::_buildLeftHeader(QWidget* parent)
{
    m_search = new QLineEdit(parent);
    m_search->setObjectName(QStringLiteral("myGroupSearch"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(translate(m_ctx, QStringLiteral("Search")));
    // Starts with an empty icon, which tint fills. tint runs again on each theme change, and the
    // connection ends with the action.
    QAction* glass = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // In the theme's secondary text colour, which reads on the field in both themes.
    const auto tint = [this, glass] {
        glass->setIcon(QIcon(app_icons::pixmap(QStringLiteral("search"),
                                               MyTheme::textRoleColor(TextRole::secondary, m_ctx.theme().isDark()), 18,
                                               2.0)));
    };
    tint();
    connect(&m_ctx.theme(), &WindowTheme::changed, glass, tint);
    TextEditingController& controller = searchUserController(m_ctx);
    bindTextField(m_search, &controller);
    QPointer<GroupModel> group = m_group;
    // Only typing changes the search text, and typing always clears the selection.
    connect(m_search, &QLineEdit::textEdited, this, [group](const QString& text) {
        if (group) {
            group->searchAccessibleItemNameText.setValue(text);
            group->selectedAccessibleItemName.setValue({});
        }
    });
    return m_search;
}

AccessibleItemRow* MyGroup::_buildDeviceGroupItem(const QString& name, QWidget* parent)
{
    auto* row = new AccessibleItemRow(name, true, parent);
    row->setObjectName(QStringLiteral("deviceGroupRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    auto* icon = new QLabel(row);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setPixmap(app_icons::pixmap(QStringLiteral("device_group"), QColor::fromRgba(kDeviceGroupColor), 18, 2.0));
    layout->addWidget(icon);
    // The label shows outsideText(name), while the raw name is kept for selection.
    auto* label = rowLabel(outsideText(name), row);
    label->setObjectName(QStringLiteral("rowLabel"));
    layout->addWidget(label, 1);
    // Selected only when the selection is a device group of this name.
    row->setSelectedRow(m_group->isSelectedDeviceGroup.value() && m_group->selectedAccessibleItemName.value() == name);
    connect(row, &QAbstractButton::clicked, this, [this, name] { select(name, true); });
    return row;
}

AccessibleItemRow* MyGroup::_buildUserItem(const QString& name, const QString& label, bool me, QWidget* parent)
{
    auto* row = new AccessibleItemRow(name, false, parent);
    row->setObjectName(QStringLiteral("userRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    // The first letter of the label, uppercased; an empty label gives an empty badge.
    auto* badge = rowLabel(label.isEmpty() ? QString() : outsideText(label.left(1).toUpper()), row);
    badge->setObjectName(QStringLiteral("userBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; font-size: 11px;")
                             .arg(QColor::fromRgba(str2color(name, 175)).name(QColor::HexArgb)));
    layout->addWidget(badge);
    auto* text = rowLabel(outsideText(label), row);
    text->setObjectName(QStringLiteral("rowLabel"));
    layout->addWidget(text, 1);
    if (me) {
        auto* tag = rowLabel(translate(m_ctx, QStringLiteral("Me")), row);
        tag->setObjectName(QStringLiteral("meTag"));
        tag->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 0 4px; font-size: 10px;")
            .arg(fixed_colors::css(fixed_colors::kGrey500)));
        layout->addWidget(tag);
    }
    // Selected only when the selection is a user, so a user and a device group that share a name
    // are not both highlighted.
    row->setSelectedRow(!m_group->isSelectedDeviceGroup.value() && m_group->selectedAccessibleItemName.value() == name);
    connect(row, &QAbstractButton::clicked, this, [this, name] { select(name, false); });
    return row;
}

void MyGroup::select(const QString& name, bool isDeviceGroup)
{
    if (!m_group) {
        return;
    }
    // The kind is set even when the tap removes the selection.
    m_group->isSelectedDeviceGroup.setValue(isDeviceGroup);
    // Names, never labels: a second tap on the selected row removes the selection.
    m_group->selectedAccessibleItemName.setValue(m_group->selectedAccessibleItemName.value() == name ? QString() : name);
}

void MyGroup::_buildLeftList()
{
    if (!m_group || !m_listScroll) {
        return;
    }
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("myGroupList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Lowercased once here, as containsLower expects.
    const QString search = m_group->searchAccessibleItemNameText.value().toLower();
    QList<UserPayload> users;
    for (const UserPayload& u : m_group->users()) {
        if (containsLower(u.name, search) || containsLower(u.displayNameOrName(), search)) {
            users << u;
        }
    }
    // Counts labels among the filtered users only, so duplicates are judged on what the list
    // shows.
    QHash<QString, int> sameLabel;
    for (const UserPayload& u : users) {
        ++sameLabel[u.displayNameOrName()];
    }
    // Device groups come first, then users, each in model order.
    for (const DeviceGroupPayload& g : m_group->deviceGroups()) {
        if (containsLower(g.name, search)) {
            column->addWidget(_buildDeviceGroupItem(g.name, list));
        }
    }
    const QString me = m_user ? m_user->userName.value() : QString();
    for (const UserPayload& u : users) {
        QString label = u.displayNameOrName();
        // Shared labels are told apart by name. Two users shown as "Alice" become "Alice (@alice)"
        // and "Alice (@alice2)". A user with an empty display name keeps the plain name.
        if (sameLabel.value(label) >= 2 && !u.displayName.trimmed().isEmpty()) {
            label = u.displayName + QStringLiteral(" (@") + u.name + QLatin1Char(')');
        }
        column->addWidget(_buildUserItem(u.name, label, u.name == me, list));
    }
    column->addStretch(1);
    // takeWidget hands back the previous list, which is deleted here. m_list then points at the
    // new one, so rows() reports only current rows.
    delete m_listScroll->takeWidget();
    m_listScroll->setWidget(list);
    m_list = list;
}

QList<AccessibleItemRow*> MyGroup::rows() const
{
    // findChildren searches recursively, so rows() finds the rows under the list.
    return m_list ? m_list->findChildren<AccessibleItemRow*>() : QList<AccessibleItemRow*>{};
}

void MyGroup::_buildLandscape()
{
    m_compact = false;
    m_bodyLayout->setDirection(QBoxLayout::LeftToRight);
    // Lifts the height caps that the portrait layout set.
    m_leftPanel->setFixedWidth(kLeftPanelWidth);
    m_leftPanel->setMaximumHeight(QWIDGETSIZE_MAX);
    m_listScroll->setMaximumHeight(QWIDGETSIZE_MAX);
    // The pane fills the rest of the row; its cards stay at its top left.
    m_bodyLayout->setAlignment(m_peerView, {});
}

void MyGroup::_buildPortrait()
{
    m_compact = true;
    m_bodyLayout->setDirection(QBoxLayout::TopToBottom);
    m_leftPanel->setMinimumWidth(0);
    m_leftPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    const QWidget* top = window();
    // At least 100 pixels: a window 900 high caps the list at 150, and one 480 high gives 80,
    // which becomes 100.
    m_listScroll->setMaximumHeight(std::max(100, (top ? top->height() : height()) / 6));
}

void MyGroup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_bodyLayout) {
        return;
    }
    // Below 640 the portrait layout is applied again on each resize, so its height cap follows the
    // window. Landscape is rebuilt only when leaving compact.
    if (event->size().width() < kCompactWidth) {
        _buildPortrait();
    } else if (m_compact) {
        _buildLandscape();
    }
}
