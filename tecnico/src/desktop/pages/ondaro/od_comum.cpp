/*
 * Builds the console's shared widgets and text helpers. Theme tracking uses small QObject helpers
 * parented to the widget they watch. odSegueOTema installs an event filter that reruns a callback
 * with MyTheme's palette whenever the widget is polished, reparented, or has its palette or style
 * changed. odFolhaDoTema and odIconeDoTema are just callbacks on top of that filter, and
 * OdTextoCortado uses the same pattern to re-elide button text on resize or font change. The
 * remaining functions create pills, the online dot, buttons and cards, pass notices to the
 * context's message area, and turn odFormulario into a yes/no answer.
 */
#include "desktop/pages/ondaro/od_comum.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <QToolButton>

#include <algorithm>

#include "common/fixed_colors.h"
#include "common/outside_text.h"
#include "common/theme.h"
#include "desktop/pages/ondaro/od_area.h"
#include "desktop/pages/ondaro/od_formulario.h"
#include "common/widgets/app_icons.h"

QString odData(const QJsonValue& valor)
{
    const QString texto = odTexto(valor);
    if (texto.isEmpty()) {
        return {};
    }
    // When the text does not parse as an ISO date, the raw text is shown rather than nothing.
    const QDateTime quando = QDateTime::fromString(texto, Qt::ISODateWithMs);
    if (!quando.isValid()) {
        return texto;
    }
    const QDateTime local = quando.toLocalTime();
    // The year is appended with QString::number instead of a "yyyy" pattern, so year 987 shows as
    // "987", not "0987".
    return local.toString(QStringLiteral("dd/MM/")) + QString::number(local.date().year())
        + local.toString(QStringLiteral(" hh:mm"));
}

namespace {

// Parented to the watched widget, so it is deleted together with it and the filter never outlives
// its target. The callback runs once in the constructor, so colours exist before the first event.
class OdSegueOTema final : public QObject {
public:
    OdSegueOTema(QWidget* widget, std::function<void(const QPalette&)> aplicar)
        : QObject(widget), m_widget(widget), m_aplicar(std::move(aplicar))
    {
        widget->installEventFilter(this);
        m_aplicar(MyTheme::palette(MyTheme::isDark(m_widget)));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // These events re-apply the palette only for the watched widget. The filter always returns
        // false, so the widget still handles every event itself.
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::ParentChange:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            if (watched == m_widget) {
                m_aplicar(MyTheme::palette(MyTheme::isDark(m_widget)));
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void(const QPalette&)> m_aplicar;
};

// The full text is kept in m_texto and only its elided form is written to the button, so each
// recut starts from the whole text, not from an already shortened one.
class OdTextoCortado final : public QObject {
public:
    OdTextoCortado(QAbstractButton* botao, QString texto) : QObject(botao), m_botao(botao), m_texto(std::move(texto))
    {
        botao->setToolTip(odDicaLiteral(m_texto));
        botao->setProperty("elidesText", true);
        // An Ignored horizontal policy lets layouts shrink the button below its text width;
        // otherwise the size hint would keep the button wide and nothing would ever be cut.
        botao->setSizePolicy(QSizePolicy::Ignored, botao->sizePolicy().verticalPolicy());
        botao->installEventFilter(this);
        cortar();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_botao && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
            cortar();
        }
        return false;
    }

private:
    void cortar()
    {
        // What the button's own frame, padding and icon take of its width.
        const int resto = m_botao->sizeHint().width() - m_botao->fontMetrics().horizontalAdvance(m_botao->text());
        // Worked: a size hint of 140 with a text advance of 100 gives resto 40, so a 90-pixel
        // button leaves 50 pixels for the text; a button narrower than resto gets 0, which elides
        // to the bare ellipsis or less.
        const int largura = std::max(0, m_botao->width() - resto);
        const QString visivel = m_botao->fontMetrics().elidedText(m_texto, Qt::ElideRight, largura);
        if (visivel != m_botao->text()) {
            m_botao->setText(visivel);
        }
    }

    QAbstractButton* m_botao;
    QString m_texto;
};

} // namespace

void odSegueOTema(QWidget* widget, std::function<void(const QPalette&)> aplicar)
{
    // The raw new is owned by the widget through the QObject parent.
    new OdSegueOTema(widget, std::move(aplicar));
}

void odFolhaDoTema(QWidget* widget, std::function<QString(const QPalette&)> folha)
{
    odSegueOTema(widget, [widget, folha = std::move(folha)](const QPalette& p) {
        const QString novo = folha(p);
        // Setting the same sheet again would only restyle the widget and come back here.
        if (widget->styleSheet() != novo) {
            widget->setStyleSheet(novo);
        }
    });
}

void odIconeDoTema(QAbstractButton* botao, const QString& icone, QPalette::ColorRole papel)
{
    // The icon name and role are captured by value, and the glyph is redrawn in that role's colour
    // each time the theme is re-applied.
    odSegueOTema(botao, [botao, icone, papel](const QPalette& p) { botao->setIcon(odIcone(icone, p.color(papel))); });
}

void odTextoCortado(QAbstractButton* botao, const QString& texto)
{
    new OdTextoCortado(botao, texto);
}

QString odCor(const QPalette& paleta, QPalette::ColorRole papel)
{
    // HexArgb keeps the alpha channel, as "#AARRGGBB".
    return paleta.color(papel).name(QColor::HexArgb);
}

QString odRealce(const QPalette& paleta)
{
    QColor cor = paleta.color(QPalette::WindowText);
    // 0x24 is 36 of 255, about 14 % opacity.
    cor.setAlpha(0x24);
    return cor.name(QColor::HexArgb);
}

QLabel* odEtiqueta(const QString& texto, QColor cor, QWidget* parent)
{
    auto* etiqueta = outsideLabel(texto, parent);
    etiqueta->setObjectName(QStringLiteral("odEtiqueta"));
    // cor.name() is "#RRGGBB" without alpha, and the fill reuses only the RGB with alpha 38, so
    // any transparency already in cor is ignored.
    etiqueta->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 38); border-radius: 10px;"
                                           " font-size: 12px; font-weight: 600; padding: 3px 10px; min-height: 14px; }")
                                .arg(cor.name())
                                .arg(cor.red())
                                .arg(cor.green())
                                .arg(cor.blue()));
    // A Maximum width makes the pill hug its text instead of stretching across its row.
    etiqueta->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return etiqueta;
}

OdPonto::OdPonto(const QJsonValue& online, QWidget* parent)
    : QWidget(parent)
    , m_online(online.isBool() && online.toBool())
{
    // The dot and the gap after it.
    setFixedSize(10 + 8, 10);
}

QColor OdPonto::cor() const
{
    return QColor::fromRgba(m_online ? kOdVerde : kOdCinza);
}

void OdPonto::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cor());
    // The circle fills the left 10 × 10 square; the other 8 pixels of the fixed width stay empty.
    p.drawEllipse(QRectF(0, 0, 10, 10));
}

void odAviso(QWidget* contexto, const QString& texto, bool erro)
{
    if (auto* area = OdAreaMensagens::de(contexto)) {
        area->mostrarAviso(texto, erro);
    }
}

// The parameters are taken by value so they live in the coroutine frame across the co_await, where
// references to the caller's strings could dangle.
QCoro::Task<bool> odConfirmar(QWidget* contexto, QString titulo, QString texto, QString confirmar)
{
    const auto valores = co_await odFormulario(contexto, titulo, 0, [&](OdFormulario& f) {
        f.setObjectName(QStringLiteral("odConfirmar"));
        f.texto(texto);
        f.botoes(confirmar);
    });
    // Any value from the form, even an empty one, counts as confirmation; only nullopt means the
    // dialog was cancelled or dismissed.
    co_return valores.has_value();
}

QLabel* odDica(const QString& texto, int tamanhoPx, QWidget* parent)
{
    // Hints carry server texts (names, what customers' computers report).
    auto* rotulo = outsideLabel(texto, parent, TextLines::many);
    // A role rather than a style sheet colour, so the label follows the window's theme.
    rotulo->setForegroundRole(QPalette::PlaceholderText);
    // A value of zero or less keeps the label's inherited font size.
    if (tamanhoPx > 0) {
        QFont fonte = rotulo->font();
        fonte.setPixelSize(tamanhoPx);
        rotulo->setFont(fonte);
    }
    return rotulo;
}

QString odDicaLiteral(const QString& texto)
{
    return outsideToolTip(texto, TextLines::many);
}

QString odSemAtalho(const QString& texto)
{
    return outsideButtonText(texto);
}

QIcon odIcone(const QString& nome, QColor cor, int tamanho)
{
    QIcon icone;
    // Pixmaps at scales 1 and 2 let QIcon choose the sharp one on high-density screens.
    for (const qreal escala : {1.0, 2.0}) {
        icone.addPixmap(app_icons::pixmap(nome, cor, tamanho, escala));
    }
    return icone;
}

QPushButton* odBotao(const QString& texto, OdEstiloBotao estilo, const QString& icone, QWidget* parent)
{
    auto* botao = new QPushButton(texto, parent);
    QColor corIcone = botao->palette().color(QPalette::ButtonText);
    switch (estilo) {
    // The window's theme gives the colours (its filled buttons and its accent outlines); the
    // console's own sheet only the shape. A palette role named here would be the application's,
    // not the theme's.
    case OdEstiloBotao::Cheio:
        corIcone = Qt::white;
        botao->setStyleSheet(QStringLiteral("QPushButton { border-radius: 4px; padding: 6px 14px; }"));
        break;
    case OdEstiloBotao::Contorno:
        corIcone = QColor::fromRgba(fixed_colors::kAccent);
        botao->setProperty("buttonStyle", QStringLiteral("accentOutlined"));
        botao->setStyleSheet(QStringLiteral("QPushButton { border-radius: 4px; padding: 5px 13px; }"));
        break;
    case OdEstiloBotao::ContornoVermelho:
        corIcone = QColor::fromRgba(kOdVermelho);
        // #E84D4D is the RGB of kOdVermelho, so the text, the border and the icon share one red.
        botao->setStyleSheet(QStringLiteral(
            "QPushButton { color: #E84D4D; border: 1px solid #E84D4D; border-radius: 4px; padding: 5px 13px;"
            " background: transparent; }"));
        break;
    }
    if (!icone.isEmpty()) {
        botao->setIcon(odIcone(icone, corIcone));
    }
    botao->setCursor(Qt::PointingHandCursor);
    return botao;
}

QToolButton* odBotaoIcone(const QString& icone, const QString& dica, QColor cor, QWidget* parent)
{
    auto* botao = new QToolButton(parent);
    botao->setIcon(odIcone(icone, cor));
    botao->setToolTip(dica);
    // The button has no text, so the tooltip doubles as its accessible name.
    botao->setAccessibleName(dica);
    botao->setAutoRaise(true);
    botao->setCursor(Qt::PointingHandCursor);
    return botao;
}

OdCartao::OdCartao(const QString& titulo, QWidget* conteudo, const QList<QWidget*>& acoes, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("odCartao"));
    auto* externo = new QVBoxLayout(this);
    // The gap below every card.
    externo->setContentsMargins(0, 0, 0, 12);
    auto* cartao = new QFrame(this);
    // StyledPanel lets the current style draw the card's frame.
    cartao->setFrameShape(QFrame::StyledPanel);
    externo->addWidget(cartao);
    auto* layout = new QVBoxLayout(cartao);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* cabecalho = new QHBoxLayout;
    auto* rotulo = new QLabel(outsideText(titulo), cartao);
    // Titles come from the server: shown as they are, never as markup.
    rotulo->setTextFormat(Qt::PlainText);
    rotulo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    cabecalho->addWidget(rotulo, 1);
    // The title takes stretch factor 1, so the actions are pushed to the right end of the header.
    for (QWidget* acao : acoes) {
        cabecalho->addWidget(acao);
    }
    layout->addLayout(cabecalho);
    if (conteudo) {
        // Content that asks to expand (rows with buttons at their end) takes the card's width.
        const bool expande = conteudo->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        layout->addWidget(conteudo, 0, expande ? Qt::Alignment() : Qt::AlignLeft);
    }
}
