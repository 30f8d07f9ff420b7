/*
 * Builds the panel sidebar's rows. OdRotuloCortado keeps its whole text in text() and the tooltip,
 * but paints it cut with an ellipsis to fit its current width. OdEntrada is a styled frame that
 * lays out, left to right, an optional icon, a column with one or two of those labels, and any
 * widgets added later. Its look depends on whether it was built as the selected entry. It emits
 * clicada when the left button is released inside it.
 */
#include "desktop/pages/ondaro/od_entrada.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "common/outside_text.h"
#include "common/fixed_colors.h"
#include "desktop/pages/ondaro/od_comum.h"

OdRotuloCortado::OdRotuloCortado(const QString& texto, QWidget* parent)
    : QLabel(parent)
{
    // Names from the server: shown as they are, never as markup.
    setOutsideText(this, texto);
    // An ignored horizontal policy lets layouts give the label less width than its text needs;
    // paintEvent then cuts the text to whatever width it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tooltip carries the whole text, because the painted one may be cut.
    setToolTip(odDicaLiteral(texto));
    setProperty("elidesText", true);
}

QSize OdRotuloCortado::minimumSizeHint() const
{
    // The label can shrink to the width of three ellipsis characters, at QLabel's own minimum
    // height.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void OdRotuloCortado::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect area = contentsRect();
    // Cut again at every paint against the contents width, so resizing never changes text(); text
    // that fits is drawn unchanged.
    const QString visivel = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // Drawn here instead of by QLabel, which would draw the uncut text; TextSingleLine keeps the
    // cut text on one line.
    style()->drawItemText(&p, area, static_cast<int>(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), visivel,
                          foregroundRole());
}

OdEntrada::OdEntrada(const QString& titulo, const QString& subtitulo, bool selecionada, QWidget* parent)
    : QFrame(parent)
    , m_titulo(titulo)
    , m_selecionada(selecionada)
    , m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("odEntrada"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    // The chosen entry in the accent with white, as the console's filled buttons, in both themes.
    odFolhaDoTema(this, [selecionada](const QPalette& p) {
        // Given a palette, the lambda returns the sheet. The selected entry gets the fixed accent
        // background and white labels; any other entry gets only a hover background taken from
        // that palette.
        return selecionada ? QStringLiteral("#odEntrada { background: %1; border-radius: 6px; }"
                                            " #odEntrada QLabel { color: white; }")
                                 .arg(QColor::fromRgba(fixed_colors::kAccent).name())
                           : QStringLiteral("#odEntrada { border-radius: 6px; }"
                                            " #odEntrada:hover { background: %1; }")
                                 .arg(odRealce(p));
    });
    m_layout->setContentsMargins(10, 6, 6, 6);
    m_layout->setSpacing(8);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    // The title gets its own object name so a style sheet or test can tell it from the subtitle.
    auto* rotulo = new OdRotuloCortado(titulo, this);
    rotulo->setObjectName(QStringLiteral("odEntradaTitulo"));
    textos->addWidget(rotulo);
    // With an empty subtitle the text column holds just the title line.
    if (!subtitulo.isEmpty()) {
        auto* sub = new OdRotuloCortado(subtitulo, this);
        sub->setObjectName(QStringLiteral("odEntradaSubtitulo"));
        sub->setStyleSheet(QStringLiteral("font-size: 11px;"));
        textos->addWidget(sub);
    }
    // Stretch 1 lets the text column take the free width, which pushes widgets added by
    // adicionarAoFim to the right edge.
    m_layout->addLayout(textos, 1);
}

void OdEntrada::setIcone(const QPixmap& icone)
{
    // The icon label is created on the first call and put at index 0, before the texts. Later
    // calls only swap the pixmap.
    if (!m_icone) {
        m_icone = new QLabel(this);
        m_layout->insertWidget(0, m_icone);
    }
    m_icone->setPixmap(icone);
}

void OdEntrada::adicionarAoFim(QWidget* widget)
{
    // Reparenting ties the widget's lifetime to this entry.
    widget->setParent(this);
    m_layout->addWidget(widget);
}

void OdEntrada::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the entry and released outside it does not count as a click;
    // other buttons never emit.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicada();
    }
    QFrame::mouseReleaseEvent(event);
}
