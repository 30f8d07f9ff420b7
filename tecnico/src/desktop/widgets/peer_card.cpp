/*
 * Builds the cards of the peer tabs and the small painted parts they use: elided text lines,
 * rounded surfaces, tag-colour dots, online dots, a hover border, a selection box and the "more"
 * button. BasePeerCard keeps one content widget, either a 220×140 grid card or a tile 42 px high.
 * rebuild() replaces that widget whenever the UI type, the address book name, the window theme or
 * the current tab changes, then places the key icon, tag dots and hover border above it. Selection
 * changes in PeerTabModel cost less: a three-flag signature decides whether only the trailing
 * widget is swapped between the more button and the selection box. A left tap asks the model to
 * select the peer, a double click connects through connectInPeerTab, and the more button opens the
 * menu from _buildMenuItems at the press point.
 */
#include "desktop/widgets/peer_card.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>


#include "common/detached.h"
#include "common/outside_text.h"
#include "common/peer_card_rules.h"
#include "common/peer_card_ui.h"
#include "common/theme.h"
#include "common/translate.h"
#include "common/widgets/app_icons.h"
#include "common/widgets/app_look.h"
#include "common/window_context.h"
#include "desktop/widgets/popup_menu.h"
#include "generated_bridge/talvoren_impl.h"
#include "models/ffi_bundle.h"
#include "utils/connect.h"

namespace {

// These are ARGB values with alpha FF, so the colours are opaque.
constexpr QRgb kSelectBlue = 0xFF0071FF;
constexpr QRgb kOfflineOrange = 0xFFF5853B;
// Green 700: stands out 3:1 from the card in both themes (a brighter green is lost on the light one).
constexpr QRgb kOnlineGreen = 0xFF388E3C;
// This is the fixed size of a grid card; kTileHeight is both the height of a tile and the side of
// its square image box.
constexpr QSize kGridSize{220, 140};
constexpr int kTileHeight = 42;

// A one-line label that cuts its text with an ellipsis; text() keeps the whole text.
class ElidedLabel final : public QLabel {
public:
    // The Ignored horizontal size policy lets layouts squeeze the label below its text width;
    // paintEvent then cuts the text to fit.
    ElidedLabel(const QString& text, Qt::Alignment alignment, QWidget* parent)
        : QLabel(text, parent)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(alignment | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Read by the look-over test: the cut is on purpose.
        setProperty("elidesText", true);
    }
    // The hint is ten pixels wide so a layout may shrink the label almost to nothing; the height
    // is one text line.
    QSize minimumSizeHint() const override { return {10, fontMetrics().height()}; }
    // Kept here: the window's style sheet would override a palette.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // An invalid (default) colour falls back to the palette's foreground.
        p.setPen(color.isValid() ? color : palette().color(foregroundRole()));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

// Style sheets are slow to apply to a thousand cards: colours and sizes go through the palette.
ElidedLabel* line(const QString& text, Qt::Alignment alignment, const QString& name, const QColor& color,
                  int pixelSize, QWidget* parent, bool tooltip)
{
    // Every line of a card holds text its owner or the server chose.
    auto* label = new ElidedLabel(outsideText(text), alignment, parent);
    label->setObjectName(name);
    label->color = color;
    // A pixelSize of zero or less keeps the inherited font, which is what the host and name lines
    // of a grid card use.
    if (pixelSize > 0) {
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        label->setFont(font);
    }
    // The tooltip is built from the raw text, not from what the label shows after cutting.
    if (tooltip) {
        label->setToolTip(outsideToolTip(text));
    }
    return label;
}

// A filled area with rounded corners on the chosen sides.
class Surface final : public QWidget {
public:
    // paintEvent checks only the bottom and right sides; the top and left corners are always
    // rounded.
    Surface(QColor fill, Qt::Edges roundedSides, QWidget* parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_sides(roundedSides)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        const QRectF r = rect();
        const double radius = 8;
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        // Square again the corners of the sides that are not rounded; one fill, so a
        // translucent colour is not drawn twice.
        if (!(m_sides & Qt::BottomEdge)) {
            // For example, the grid's upper area is rounded on top, left and right: this
            // lower-half rectangle squares its bottom corners so it meets the bar below flush.
            path.addRect(QRectF(r.left(), r.center().y(), r.width(), r.height() / 2));
        }
        if (!(m_sides & Qt::RightEdge)) {
            // The tile's image box is rounded on top, bottom and left, so its right half is
            // squared here and it joins the text beside it.
            path.addRect(QRectF(r.center().x(), r.top(), r.width() / 2, r.height()));
        }
        // Winding fill plus simplified() merges the overlapping shapes into one outline.
        path.setFillRule(Qt::WindingFill);
        p.drawPath(path.simplified());
    }

private:
    QColor m_fill;
    Qt::Edges m_sides;
};

// The border drawn in front of the card while the pointer is over it.
class HoverBorder final : public QWidget {
public:
    explicit HoverBorder(QWidget* parent)
        : QWidget(parent)
    {
        // The border is transparent to the mouse so the card underneath still gets hover, clicks
        // and double clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("peerCardHover"));
    }
    bool shown = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shown) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(MyTheme::colors(this).primary, 1.5));
        // The rectangle is inset by half the 1.5-px pen so the whole stroke stays inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
};

// The multi-selection box: checked in blue, else empty; a blue border on Shift's anchor.
class SelectionBox final : public QWidget {
public:
    SelectionBox(bool checked, bool anchor, QWidget* parent)
        : QWidget(parent)
        , checked(checked)
        , anchor(anchor)
    {
        setObjectName(QStringLiteral("peerCardCheckBox"));
        // The state is exposed as properties so style sheets and tests can read it.
        setProperty("checked", checked);
        setProperty("anchor", anchor);
        setFixedSize(24, 24);
        // The box is transparent to the mouse: a click goes to the card, whose release handler
        // asks the model to select.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const bool checked;
    const bool anchor;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // This is a 14-px box centred in the 24-px widget; the anchor border runs around the whole
        // widget.
        const QRectF box(5, 5, 14, 14);
        if (anchor) {
            p.setPen(QPen(QColor::fromRgba(kSelectBlue), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kSelectBlue));
            p.drawRoundedRect(box, 2, 2);
            p.setPen(QPen(Qt::white, 2));
            // This draws a white tick inside the filled box.
            p.drawPolyline(QPolygonF{{8, 12}, {11, 15}, {16, 9}});
        } else {
            p.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 2, 2);
        }
    }
};

PeerTabModel* tabModel(WindowContext& ctx)
{
    // The result is null when no FFI is available, so every caller checks it.
    FFI* ffi = globalFFI(ctx);
    return ffi ? &ffi->peerTabModel : nullptr;
}

} // namespace

TagPainter::TagPainter(const QList<QColor>& given, double r)
    : radius(r)
{
    // The colours are stored reversed; paint() draws from the anchor leftward, so the last given
    // colour ends up rightmost.
    for (auto it = given.rbegin(); it != given.rend(); ++it) {
        colors << *it;
    }
}

QSize TagPainter::size() const
{
    if (colors.isEmpty()) {
        return {0, 0};
    }
    // Each disc steps r + 1 to the left. For example, three colours at radius 4 give ceil(3·5 + 4)
    // = 19 by 8 px, just covering the leftmost disc, whose centre sits 15 px left of the anchor.
    return {int(std::ceil(colors.size() * (radius + 1) + radius)), int(std::ceil(2 * radius))};
}

void TagPainter::paint(QPainter& painter, QPointF anchor) const
{
    // save/restore leaves the caller's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double r = radius;
    double x = 0;
    for (qsizetype i = 0; i < colors.size(); ++i) {
        x -= r + 1;
        const QPointF c = anchor + QPointF(x, r);
        painter.setBrush(colors[i]);
        // The leftmost disc has no neighbour to cut and is drawn whole.
        if (i == colors.size() - 1) {
            painter.drawEllipse(c, r, r);
            continue;
        }
        // The own disc less the left neighbour's: two arcs closed into one shape.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        const QRectF own(c.x() - r, c.y() - r, 2 * r, 2 * r);
        const QRectF left = own.translated(-r, 0);
        path.arcMoveTo(own, -240);
        path.arcTo(own, -240, -240);
        path.arcTo(left, -300, 120);
        path.closeSubpath();
        painter.drawPath(path);
    }
    painter.restore();
}

TagDots::TagDots(const QList<QColor>& colors, double radius, QWidget* parent)
    : QWidget(parent)
    , m_painter(colors, radius)
{
    setObjectName(QStringLiteral("peerTagDots"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The widget is sized from the painter, so paintEvent anchors at the right edge and the discs
    // fill the widget leftward.
    setFixedSize(m_painter.size());
}

void TagDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_painter.paint(p, QPointF(width(), 0));
}

QWidget* getOnline(WindowContext& ctx, bool online, double rightSpacing, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("onlineDot"));
    // The property lets style sheets and tests tell online from offline.
    holder->setProperty("online", online);
    holder->setToolTip(translate(ctx, online ? QStringLiteral("Online") : QStringLiteral("Offline")));
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, int(rightSpacing), 0);
    auto* dot = new QLabel(holder);
    // The pixmap is sized in device pixels and tagged with the ratio so the dot stays sharp on
    // high-density screens.
    QPixmap pm(QSize(10, 10) * holder->devicePixelRatioF());
    pm.setDevicePixelRatio(holder->devicePixelRatioF());
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(online ? kOnlineGreen : kOfflineOrange));
        p.drawEllipse(QRectF(1, 1, 8, 8));
    }
    dot->setPixmap(pm);
    dot->setFixedSize(10, 10);
    row->addWidget(dot);
    // rightSpacing is cut to whole pixels; for example, 8 gives an 18×10 holder.
    holder->setFixedSize(10 + int(rightSpacing), 10);
    return holder;
}

MoreButton::MoreButton(bool invert, QWidget* parent)
    : QAbstractButton(parent)
    , m_invert(invert)
{
    setObjectName(QStringLiteral("peerCardMore"));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
}

void MoreButton::mousePressEvent(QMouseEvent* event)
{
    // The press point is kept because clicked() fires on release, and the menu opens where the
    // press happened.
    m_pressGlobal = event->globalPosition().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void MoreButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MoreButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MoreButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = MyTheme::colors(this).text;
    QColor light = text;
    light.setAlphaF(0.08);
    QColor strong = text;
    strong.setAlphaF(0.16);
    // Inversion flips which state gets the stronger fill: a normal button darkens on hover, an
    // inverted one lightens.
    const bool full = m_hovered != m_invert;
    p.setPen(Qt::NoPen);
    p.setBrush(full ? strong : light);
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    QColor glyph = text;
    // The glyph stays half transparent until hovered.
    glyph.setAlphaF(m_hovered ? 1.0 : 0.5);
    p.drawPixmap(QRect(6, 6, 16, 16), app_icons::pixmap(QStringLiteral("more_vert"), glyph, 16, devicePixelRatioF()));
}

MoreButton* build_more(QWidget* parent, bool invert)
{
    return new MoreButton(invert, parent);
}

BasePeerCard::BasePeerCard(WindowContext& ctx, Peer peer, PeerTabIndex tab, QMargins menuPadding, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
    , m_peer(std::move(peer))
    , m_tab(tab)
    , m_menuPadding(menuPadding)
    , m_hoverBorder(new HoverBorder(this))
{
    setObjectName(QStringLiteral("peerCard"));
    setAttribute(Qt::WA_Hover);
    PeerCardUi& ui = peerCardUi(ctx);
    ui.hideUsernameOnCard(ctx);
    // Switching between grid, tile and list needs a new content widget, hence a full rebuild.
    connect(&ui.uiType, &ObservableInt::valueChanged, this, &BasePeerCard::rebuild);
    if (PeerTabModel* model = tabModel(ctx)) {
        // Both signals go through tabModelChanged(), which chooses between a full rebuild and a
        // trailing refresh.
        connect(model, &PeerTabModel::changed, this, &BasePeerCard::tabModelChanged);
        connect(model, &PeerTabModel::shiftDownChanged, this, &BasePeerCard::tabModelChanged);
    }
    if (FFI* ffi = globalFFI(ctx)) {
        connect(&ffi->abModel.currentName, &ObservableText::valueChanged, this, &BasePeerCard::rebuild);
    }
    // The colours are the window's theme, fixed into the card when it is built.
    connect(&ctx.theme(), &WindowTheme::changed, this, &BasePeerCard::rebuild);
    // This builds the first content widget and places the overlays.
    rebuild();
}

BasePeerCard::~BasePeerCard() = default;

// The signature is empty without a model. Otherwise it joins three flags: multi-selection mode,
// this peer selected, and this peer being the Shift anchor while Shift is down; the second and
// third are always false outside multi-selection.
QString BasePeerCard::tabModelSignature() const
{
    const PeerTabModel* model = tabModel(m_ctx);
    if (!model) {
        return {};
    }
    const bool multi = model->multiSelectionMode();
    return QStringLiteral("%1%2%3")
        .arg(multi)
        .arg(multi && model->isPeerSelected(m_peer.id))
        .arg(multi && model->shiftDown() && model->lastId() == m_peer.id);
}

void BasePeerCard::tabModelChanged()
{
    const PeerTabModel* model = tabModel(m_ctx);
    // The current tab decides the key icon: the whole card; the rest only its trailing box.
    if (model && model->currentTab() != m_signatureTab) {
        rebuild();
        return;
    }
    if (tabModelSignature() != m_signature) {
        // The signature is stored before refreshing, so a repeated signal with the same state does
        // nothing.
        m_signature = tabModelSignature();
        refreshTrailing();
    }
}

QWidget* BasePeerCard::trailing(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(moreOrCheckBox(holder));
    // The holder is remembered so refreshTrailing() can refill it; each content build replaces it.
    m_trailing = holder;
    return holder;
}

void BasePeerCard::refreshTrailing()
{
    if (!m_trailing) {
        return;
    }
    QLayout* line = m_trailing->layout();
    // The layout is emptied completely before the fresh widget is added, so only one trailing
    // widget is ever present.
    while (QLayoutItem* item = line->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Not reparented: that walks the window's whole focus chain, once per card.
            w->hide();
            w->setObjectName(QString());
            // With the name cleared, a lookup by object name no longer finds the dying widget
            // before deleteLater runs.
            w->deleteLater();
        }
        delete item;
    }
    line->addWidget(moreOrCheckBox(m_trailing));
}

void BasePeerCard::rebuild()
{
    // The signature is recorded first, so later tabModelChanged() calls compare against the state
    // this content was built from.
    m_signature = tabModelSignature();
    m_signatureTab = tabModel(m_ctx) ? tabModel(m_ctx)->currentTab() : -1;
    if (m_content) {
        // Out of the tree at once; deleted later, since an event of its own may be running.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    const PeerUiType type = peerCardUi(m_ctx).type();
    // Grid builds a card; tile and list share buildTile, where list only widens the gap before the
    // note.
    m_content = type == PeerUiType::grid ? buildGrid() : buildTile(type == PeerUiType::list);
    if (type == PeerUiType::grid) {
        // Grid cards have a fixed size; tiles stretch in width from 180 px at a fixed 42-px
        // height.
        setFixedSize(kGridSize);
    } else {
        setMinimumWidth(180);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(kTileHeight);
    }
    setToolTip(plainToolTip(peerTagsTooltip(m_peer, translate(m_ctx, QStringLiteral("Tags")))));
    // The content fills the card (resizeEvent keeps it so), and placeOverlays() then lays the key,
    // tag dots and hover border on top.
    m_content->setGeometry(rect());
    m_content->show();
    placeOverlays();
}

QWidget* BasePeerCard::keyIcon(int size, QWidget* parent) const
{
    PeerTabModel* model = tabModel(m_ctx);
    FFI* ffi = globalFFI(m_ctx);
    // With no FFI the book counts as personal.
    const bool personal = ffi ? ffi->abModel.current().isPersonal() : true;
    if (!model || !peerShowsKey(PeerTabIndex(model->currentTab()), personal, m_peer)) {
        // The result is null when no key applies; every caller checks it before placing the icon.
        return nullptr;
    }
    auto* key = new QLabel(parent);
    key->setObjectName(QStringLiteral("peerCardKey"));
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon is painted white because it sits on the peer-coloured area.
    key->setPixmap(app_icons::pixmap(QStringLiteral("key"), Qt::white, size, parent->devicePixelRatioF()));
    key->setFixedSize(size, size);
    return key;
}

QWidget* BasePeerCard::moreOrCheckBox(QWidget* parent)
{
    PeerTabModel* model = tabModel(m_ctx);
    // In multi-selection mode the trailing slot is a passive box, and the card's tap does the
    // selecting.
    if (model && model->multiSelectionMode()) {
        return new SelectionBox(model->isPeerSelected(m_peer.id), model->shiftDown() && model->lastId() == m_peer.id,
                                parent);
    }
    MoreButton* more = build_more(parent);
    // The menu coroutine runs detached; the guard skips it if the card is already gone when the
    // click arrives.
    QPointer<BasePeerCard> self(this);
    connect(more, &QAbstractButton::clicked, this, [self, more] {
        if (self) {
            // pressGlobalPosition() gives the point recorded in mousePressEvent, so the menu opens
            // where the press was.
            runDetached(self->_showPeerMenu(more->pressGlobalPosition()), QStringLiteral("Failed to show the peer menu: "));
        }
    });
    return more;
}

QWidget* BasePeerCard::buildGrid()
{
    // The flag is also passed to peerHostLine, which shapes the host line from it.
    const bool hide = peerCardUi(m_ctx).hideUsernameOnCard(m_ctx);
    const QColor cardColor = peerCardColor(m_peer);
    // The window's theme, not the widget's: a card is built before it joins the window.
    const bool dark = m_ctx.theme().isDark();
    // The outer surface uses the theme's card colour and is rounded on all four sides; the peer
    // colour fills only the upper area.
    auto* card = new Surface(MyTheme::colors(dark).card, Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge, this);
    card->setObjectName(QStringLiteral("peerGridCard"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* upper = new Surface(cardColor, Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge, card);
    upper->setObjectName(QStringLiteral("peerCardUpper"));
    auto* up = new QVBoxLayout(upper);
    // With a note the three lines fill the upper area: less room above and below.
    up->setContentsMargins(8, peerShowsNote(m_tab, m_peer) ? 4 : 8, 8, peerShowsNote(m_tab, m_peer) ? 2 : 6);
    up->setSpacing(2);
    // The text colour is worked out from the peer colour and the card colour, so the platform
    // image and host line use one shade.
    const QColor upperText = textOnPeerColor(cardColor, MyTheme::colors(dark).card);
    up->addWidget(getPlatformImage(m_peer.platform, 60, upper, upperText), 0, Qt::AlignHCenter);
    const QString host = peerHostLine(m_peer, hide);
    up->addWidget(line(host, Qt::AlignHCenter, QStringLiteral("peerHostLine"), upperText, 0, upper, true));
    if (peerShowsNote(m_tab, m_peer)) {
        // Dimmer than the host line by its smaller size: a lighter colour would not read on the
        // palest peer colours.
        up->addWidget(line(m_peer.note, Qt::AlignHCenter, QStringLiteral("peerNote"), upperText, 12, upper, true));
    }
    up->addStretch(1);
    col->addWidget(upper, 1);

    auto* bar = new QWidget(card);
    // A 36-px bar under the upper area holds the online dot, the name filling the rest, and the
    // trailing widget.
    bar->setFixedHeight(36);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(0);
    row->addWidget(getOnline(m_ctx, m_peer.online, 8, bar));
    row->addWidget(line(peerDisplayName(m_peer), Qt::AlignLeft, QStringLiteral("peerName"), MyTheme::colors(dark).text, 0,
                        bar, false),
                   1);
    row->addWidget(trailing(bar));
    col->addWidget(bar);

    // The key is placed later by placeOverlays() at (6, 6) on the card.
    m_key = keyIcon(16, card);
    // A peer with no tags gets no dots; each tag's colour comes from the current address book, or
    // is an invalid colour when no FFI is available.
    m_tagDots = m_peer.tags.isEmpty() ? nullptr
                                      : new TagDots(peerTagColors(m_peer, [this](const QString& t) {
                                                        FFI* ffi = globalFFI(m_ctx);
                                                        return ffi ? ffi->abModel.getCurrentAbTagColor(t) : QColor();
                                                    }),
                                                    4, card);
    return card;
}

QWidget* BasePeerCard::buildTile(bool list)
{
    const bool hide = peerCardUi(m_ctx).hideUsernameOnCard(m_ctx);
    const bool dark = m_ctx.theme().isDark();
    // The secondary text colour is used for the host and note lines of a tile.
    const QColor dim = MyTheme::textRoleColor(TextRole::secondary, dark);
    auto* tile = new Surface(MyTheme::colors(dark).card, Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge, this);
    tile->setObjectName(QStringLiteral("peerTile"));
    auto* row = new QHBoxLayout(tile);
    // There is no left margin, so the image box meets the tile's left edge and its squared right
    // side joins the text area.
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(8);

    auto* box = new Surface(peerCardColor(m_peer), Qt::TopEdge | Qt::BottomEdge | Qt::LeftEdge, tile);
    box->setObjectName(QStringLiteral("peerTileBox"));
    box->setFixedSize(kTileHeight, kTileHeight);
    QWidget* image =
        getPlatformImage(m_peer.platform, 30, box, textOnPeerColor(peerCardColor(m_peer), MyTheme::colors(dark).card));
    // This centres the 30-px image in the 42-px box: (42 − 30) / 2 = 6 px on each side.
    image->move((kTileHeight - 30) / 2, (kTileHeight - 30) / 2);
    // The tile's key lives inside the box at (2, 2), so m_key stays null below and placeOverlays()
    // leaves the key alone.
    if (QWidget* key = keyIcon(12, box)) {
        key->move(2, 2);
        key->raise();
    }
    row->addWidget(box);

    auto* text = new QWidget(tile);
    auto* col = new QVBoxLayout(text);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    first->addWidget(getOnline(m_ctx, m_peer.online, 6, text));
    first->addWidget(line(peerDisplayName(m_peer), Qt::AlignLeft, QStringLiteral("peerName"), MyTheme::colors(dark).text,
                          0, text, false),
                     1);
    col->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(0);
    const QString host = peerHostLine(m_peer, hide);
    second->addWidget(line(host, Qt::AlignLeft, QStringLiteral("peerHostLine"), dim, 12, text, true), 1);
    if (peerShowsNote(m_tab, m_peer)) {
        // A list row gives the note a wider gap (24 px) than a tile (6 px).
        second->addSpacing(list ? 24 : 6);
        second->addWidget(line(m_peer.note, Qt::AlignLeft, QStringLiteral("peerNote"), dim, 12, text, true), 1);
    }
    col->addLayout(second);
    row->addWidget(text, 1);
    row->addWidget(trailing(tile));

    m_key = nullptr;
    m_tagDots = m_peer.tags.isEmpty() ? nullptr
                                      : new TagDots(peerTagColors(m_peer, [this](const QString& t) {
                                                        FFI* ffi = globalFFI(m_ctx);
                                                        return ffi ? ffi->abModel.getCurrentAbTagColor(t) : QColor();
                                                    }),
                                                    3, tile);
    return tile;
}

void BasePeerCard::placeOverlays()
{
    if (m_key) {
        m_key->move(6, 6);
        m_key->raise();
    }
    if (m_tagDots && m_content) {
        // The tag dots are right-aligned 6 px in from the content's right edge and 6 px down.
        m_tagDots->move(m_content->width() - m_tagDots->width() - 6, 6);
        m_tagDots->raise();
    }
    m_hoverBorder->setGeometry(rect());
    // The hover border is raised last so it sits above every other child.
    m_hoverBorder->raise();
}

void BasePeerCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_content) {
        // Tiles change width with the layout, so the content and overlays follow every resize.
        m_content->setGeometry(rect());
    }
    placeOverlays();
}

void BasePeerCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // The member is always a HoverBorder, made in the constructor; it is only stored as a plain
    // QWidget pointer.
    static_cast<HoverBorder*>(m_hoverBorder)->shown = true;
    m_hoverBorder->update();
}

void BasePeerCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    static_cast<HoverBorder*>(m_hoverBorder)->shown = false;
    m_hoverBorder->update();
}

void BasePeerCard::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The second click of a double click is not a tap of its own.
    if (std::exchange(m_afterDoubleClick, false) || event->button() != Qt::LeftButton ||
        !rect().contains(event->position().toPoint())) {
        // A release outside the card (for example after dragging off it) or from a button other
        // than the left one also does nothing.
        return;
    }
    // A tap and a long press both select (only in multi-selection mode).
    if (PeerTabModel* model = tabModel(m_ctx)) {
        // The model is called on every qualifying tap; whether anything gets selected is left to
        // the model.
        model->select(m_peer);
    }
}

void BasePeerCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The flag is set before any early return, so the release that follows each double click is
    // ignored even when no connect starts.
    m_afterDoubleClick = true;
    PeerTabModel* model = tabModel(m_ctx);
    // A double click never connects in multi-selection mode.
    if (event->button() != Qt::LeftButton || (model && model->multiSelectionMode())) {
        return;
    }
    // This uses connectInPeerTab's default connect kind.
    runDetached(connectInPeerTab(m_ctx, m_peer, m_tab), QStringLiteral("Failed to connect: "));
}

QCoro::Task<QList<MenuEntryPtr>> BasePeerCard::_buildPopupMenuEntry()
{
    // This only forwards to _buildMenuItems().
    co_return co_await _buildMenuItems();
}

QCoro::Task<void> BasePeerCard::_showPeerMenu(QPoint globalPosition)
{
    QPointer<BasePeerCard> self(this);
    const QList<MenuEntryPtr> entries = co_await _buildPopupMenuEntry();
    // The card may be destroyed while the entries are built; in that case nothing is shown.
    if (!self) {
        co_return;
    }
    const MenuConfig config{.itemHeight = 20, .dividerHeight = 3, .accentColor = QColor::fromRgba(kSelectBlue)};
    const QList<QWidget*> rows = buildMenuRows(entries, this, config);
    // The anchor is a zero-sized rectangle at the press point, in the card's own coordinates.
    const QRect anchor(mapFromGlobal(globalPosition), QSize(0, 0));
    // Named first: GCC 12 destroys a temporary written inside a co_await expression twice.
    auto shown = showMenuAt(this, rows, anchor);
    // The signal is emitted once showMenuAt has been called, before the coroutine waits on it.
    Q_EMIT menuShown();
    co_await std::move(shown);
}

QCoro::Task<QString> BasePeerCard::_getAlias(QString id)
{
    // This reads the engine's stored "alias" option for the given id.
    co_return co_await m_ctx.engine().mainGetPeerOption(id, QStringLiteral("alias"));
}

QCoro::Task<void> connectInPeerTab(WindowContext& ctx, Peer peer, PeerTabIndex tab, PeerConnectKind kind)
{
    // Every await below is followed by a check: if the window context is gone, the connect stops.
    QPointer<WindowContext> guard(&ctx);
    QString password;
    bool isSharedPassword = false;
    // Only the address-book tab copies the alias and may supply a shared password; other tabs
    // connect with an empty password.
    if (tab == PeerTabIndex::ab) {
        if (!peer.alias.isEmpty()) {
            const QString stored = co_await ctx.engine().mainGetPeerOption(peer.id, QStringLiteral("alias"));
            if (!guard) {
                co_return;
            }
            // An alias the engine already holds is never overwritten from the book.
            if (stored.isEmpty()) {
                co_await ctx.engine().mainSetPeerAlias(peer.id, peer.alias);
                if (!guard) {
                    co_return;
                }
            }
        }
        FFI* ffi = globalFFI(ctx);
        if (ffi && !ffi->abModel.current().isPersonal()) {
            // This applies only to a non-personal book, and the peer's own password wins. For
            // example, an empty peer password with a default set sends the default; with neither,
            // the password stays empty and isSharedPassword stays false.
            const std::optional<QString> defaultPassword = ffi->abModel.getdefaultSharedPassword();
            if (!peer.password.isEmpty()) {
                password = peer.password;
                isSharedPassword = true;
            } else if (defaultPassword) {
                password = *defaultPassword;
                isSharedPassword = true;
            }
        }
    }
    // Named first: GCC 12 destroys a temporary written inside a co_await expression twice.
    const ConnectOptions options{.isFileTransfer = kind.isFileTransfer,
                                 .isViewCamera = kind.isViewCamera,
                                 .isTerminal = kind.isTerminal,
                                 .isTcpTunneling = kind.isTcpTunneling,
                                 .isRDP = kind.isRDP,
                                 .password = password,
                                 .isSharedPassword = isSharedPassword,
                                 .loginMethod = kind.loginMethod};
    co_await connect(ctx, peer.id, options);
}
