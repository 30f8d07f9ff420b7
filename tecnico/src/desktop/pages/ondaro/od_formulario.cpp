/*
 * Builds the console's dialog forms. OdFormulario stacks a title, a scrolling body of rows, and
 * optionally the Cancelar/confirm buttons. Each row method puts a reader lambda under its key in
 * m_leitores. valores() calls every reader at confirm time, and the buttons hand the result, or
 * nothing, to the Fechar callback. odFormulario asks the context's dialog layer to show a form
 * that the caller's montar fills, and awaits the result. Three private widgets handle sizing: a
 * scroll area that reports the body's wrapped height, a text box sized in lines, and a drop-down
 * that cuts long names.
 */
#include "desktop/pages/ondaro/od_formulario.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include "common/outside_text.h"
#include "desktop/pages/ondaro/od_comum.h"

namespace {

// Asks for the whole body's height at the width it gets (wrapped lines included), so a form is
// only as tall as it must be; the dialog layer shrinks it to the tab and the body then scrolls.
class OdRolagem final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        // With no body the hint is only the frame on both sides.
        const QSize corpo = widget() ? widget()->sizeHint() : QSize();
        return corpo + QSize(2 * frameWidth(), 2 * frameWidth());
    }

    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }

    int heightForWidth(int largura) const override
    {
        // Reached only when hasHeightForWidth is true, so the body exists. It is asked for its
        // height at the width inside the frame, and the frame is added back.
        return widget()->heightForWidth(largura - 2 * frameWidth()) + 2 * frameWidth();
    }

protected:
    // The bar only when the body, wrapped at this width, is taller than the area: the scroll
    // area's own test compares the body's unwrapped width and shows it too early.
    void resizeEvent(QResizeEvent* evento) override
    {
        if (QWidget* corpo = widget()) {
            const int largura = width() - 2 * frameWidth();
            // Example: 400 wide with no frame, and a body needing 520 at that width. In a 300-tall
            // area, 520 > 300 turns the bar on.
            const int precisa
                = corpo->hasHeightForWidth() ? corpo->heightForWidth(largura) : corpo->sizeHint().height();
            // The bar is decided before the base resize handler runs, so the base class sizes the
            // body for the width left beside the bar.
            setVerticalScrollBarPolicy(
                precisa > height() - 2 * frameWidth() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        }
        QScrollArea::resizeEvent(evento);
    }

    // A small minimum height lets the dialog layer shrink the form far below its body, which then
    // scrolls.
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), 80}; }

    // The body's hints change after it is shown (the window's style sheet polishes its fields):
    // the form asks again, or its last row would be cut.
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        // A layout request from the body means its hints changed, so the form's own hint is
        // refreshed.
        if (objeto == widget() && evento->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(objeto, evento);
    }
};

// A text box as tall as its number of lines in the font it ends up with (the window's style
// sheet may change it once shown).
class OdCaixaTexto final : public QPlainTextEdit {
public:
    OdCaixaTexto(int linhas, QWidget* parent)
        : QPlainTextEdit(parent)
        , m_linhas(linhas)
    {
        // A fixed vertical policy makes the box exactly altura() tall; it still grows in width.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), altura()}; }
    QSize minimumSizeHint() const override { return {QPlainTextEdit::minimumSizeHint().width(), altura()}; }

private:
    int altura() const
    {
        const QMargins margens = contentsMargins();
        // Example: line spacing 17, 3 lines, document margin 4, contents margins 1 and 1. That
        // gives 51 + 8 + 2 = 61 pixels.
        return fontMetrics().lineSpacing() * m_linhas + 2 * static_cast<int>(document()->documentMargin())
            + margens.top() + margens.bottom();
    }

    int m_linhas;
};

// A drop-down that keeps the form's width whatever its items: a long name is cut with an
// ellipsis, shown whole in the tooltip.
class OdEscolha final : public QComboBox {
public:
    explicit OdEscolha(QWidget* parent)
        : QComboBox(parent)
    {
        // The width comes from a minimum of 8 characters, not from the longest item, so long names
        // never widen the form.
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Read by the look-over test: the cut is on purpose.
        setProperty("elidesText", true);
        // The tooltip follows the current choice, so the whole name can be read when it is cut.
        connect(this, &QComboBox::currentIndexChanged, this, [this] { setToolTip(outsideToolTip(currentText())); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox opcao;
        initStyleOption(&opcao);
        // With nothing chosen, the placeholder is drawn in the placeholder colour instead of an
        // empty field.
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            opcao.palette.setBrush(QPalette::ButtonText, opcao.palette.placeholderText());
            opcao.currentText = placeholderText();
        }
        painter.drawComplexControl(QStyle::CC_ComboBox, opcao);
        const QRect texto = style()->subControlRect(QStyle::CC_ComboBox, &opcao, QStyle::SC_ComboBoxEditField, this);
        // The frame is drawn with the whole text first; only the label is drawn cut, to the edit
        // field's width less 2 pixels.
        opcao.currentText = fontMetrics().elidedText(opcao.currentText, Qt::ElideRight, texto.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, opcao);
    }
};

} // namespace

// Lets other pages use the cutting drop-down without seeing its class.
QComboBox* odEscolha(QWidget* parent)
{
    return new OdEscolha(parent);
}

OdFormulario::OdFormulario(const QString& titulo, int largura, OdDialogos::Fechar fechar, QWidget* parent)
    : QFrame(parent)
    , m_externo(new QVBoxLayout(this))
    , m_fechar(std::move(fechar))
{
    setObjectName(QStringLiteral("odFormulario"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // A positive width is fixed; zero or less lets the form grow up to 500.
    if (largura > 0) {
        setFixedWidth(largura);
    } else {
        setMaximumWidth(500);
    }
    m_externo->setContentsMargins(24, 20, 24, 16);
    m_externo->setSpacing(8);
    auto* rotulo = new QLabel(titulo, this);
    rotulo->setObjectName(QStringLiteral("odFormularioTitulo"));
    rotulo->setTextFormat(Qt::PlainText);
    rotulo->setWordWrap(true);
    rotulo->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    m_externo->addWidget(rotulo);

    auto* rolagem = new OdRolagem(this);
    rolagem->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width and the horizontal bar stays off, so rows wrap rather
    // than scroll sideways.
    rolagem->setWidgetResizable(true);
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog layer focuses the first field, not the scrolling frame.
    rolagem->setFocusPolicy(Qt::NoFocus);
    // Parentless here; setWidget below makes the scroll area its owner.
    auto* corpo = new QWidget;
    corpo->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(corpo);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    rolagem->setWidget(corpo);
    // With the body and viewport unfilled, the form's background shows through.
    rolagem->viewport()->setAutoFillBackground(false);
    m_externo->addWidget(rolagem, 1);
}

QLabel* OdFormulario::texto(const QString& texto, bool pequeno)
{
    // A small text is made by odDica at size 12; either way it is set to plain text and wraps.
    auto* rotulo = pequeno ? odDica(texto, 12, this) : new QLabel(texto, this);
    rotulo->setTextFormat(Qt::PlainText);
    rotulo->setWordWrap(true);
    m_layout->addWidget(rotulo);
    return rotulo;
}

QLineEdit* OdFormulario::campo(const QString& chave, const QString& rotulo, const QString& valor)
{
    auto* nome = new QLabel(rotulo, this);
    auto* edicao = new QLineEdit(valor, this);
    edicao->setObjectName(chave);
    // The buddy makes the label's mnemonic focus the field.
    nome->setBuddy(edicao);
    m_layout->addWidget(nome);
    m_layout->addWidget(edicao);
    // QMap::insert replaces any reader already under the key, so a repeated key reports only the
    // last field added.
    m_leitores.insert(chave, [edicao] { return QVariant(edicao->text()); });
    return edicao;
}

QPlainTextEdit* OdFormulario::areaTexto(const QString& chave, const QString& rotulo, int linhas)
{
    auto* caixa = new OdCaixaTexto(linhas, this);
    caixa->setObjectName(chave);
    caixa->setTabChangesFocus(true);
    // Goes through linha, which adds the plain-text label and registers the reader.
    linha(chave, rotulo, caixa, [caixa] { return QVariant(caixa->toPlainText()); });
    return caixa;
}

void OdFormulario::linha(const QString& chave, const QString& rotulo, QWidget* campo, std::function<QVariant()> leitor,
                         QWidget* foco)
{
    auto* nome = new QLabel(rotulo, this);
    nome->setTextFormat(Qt::PlainText);
    // With a separate foco, the label's mnemonic targets the inner widget that should take the
    // keys.
    nome->setBuddy(foco ? foco : campo);
    m_layout->addWidget(nome);
    m_layout->addWidget(campo);
    m_leitores.insert(chave, std::move(leitor));
}

QComboBox* OdFormulario::escolha(const QString& chave, const QString& rotulo, const QList<OdOpcao>& opcoes,
                                 const QVariant& atual)
{
    auto* nome = new QLabel(rotulo, this);
    auto* caixa = new OdEscolha(this);
    caixa->setObjectName(chave);
    for (const OdOpcao& o : opcoes) {
        caixa->addItem(o.titulo, o.valor);
        // Each item's tooltip is its whole title, for names cut in the list.
        caixa->setItemData(caixa->count() - 1, outsideToolTip(o.titulo), Qt::ToolTipRole);
    }
    // findData returns -1 when no item has that value, as an invalid atual also does, so the
    // drop-down starts empty and shows its placeholder.
    caixa->setCurrentIndex(atual.isValid() ? caixa->findData(atual) : -1);
    nome->setBuddy(caixa);
    m_layout->addWidget(nome);
    m_layout->addWidget(caixa);
    // An empty choice reads as an invalid QVariant rather than a null item data.
    m_leitores.insert(chave, [caixa] { return caixa->currentIndex() < 0 ? QVariant() : caixa->currentData(); });
    return caixa;
}

QCheckBox* OdFormulario::marca(const QString& chave, const QString& rotulo, bool marcado, const QString& explicacao)
{
    auto* caixa = new QCheckBox(rotulo, this);
    caixa->setObjectName(chave);
    caixa->setChecked(marcado);
    m_layout->addWidget(caixa);
    if (!explicacao.isEmpty()) {
        auto* linha = odDica(explicacao, 12, this);
        linha->setWordWrap(true);
        // The explanation is indented 24 pixels so it sits under the check box's text.
        linha->setIndent(24);
        m_layout->addWidget(linha);
    }
    m_leitores.insert(chave, [caixa] { return QVariant(caixa->isChecked()); });
    return caixa;
}

QButtonGroup* OdFormulario::radios(const QString& chave, const QList<OdOpcao>& opcoes, const QVariant& atual)
{
    auto* grupo = new QButtonGroup(this);
    for (qsizetype i = 0; i < opcoes.size(); ++i) {
        auto* radio = new QRadioButton(opcoes[i].titulo, this);
        radio->setObjectName(chave + QLatin1Char('_') + opcoes[i].valor.toString());
        // Only the option whose value equals atual is checked; with no match the group starts with
        // none checked.
        radio->setChecked(opcoes[i].valor == atual);
        // Each button's id is its option's index, which the reader uses to find the value.
        grupo->addButton(radio, static_cast<int>(i));
        m_layout->addWidget(radio);
        if (!opcoes[i].explicacao.isEmpty()) {
            auto* explicacao = odDica(opcoes[i].explicacao, 12, this);
            explicacao->setWordWrap(true);
            explicacao->setIndent(24);
            m_layout->addWidget(explicacao);
        }
    }
    // The reader holds its own copy of the options and maps the checked id back to its value.
    // checkedId is -1 when none is checked, giving an invalid QVariant.
    m_leitores.insert(chave, [grupo, opcoes] {
        const int i = grupo->checkedId();
        return i < 0 ? QVariant() : opcoes[i].valor;
    });
    return grupo;
}

QPushButton* OdFormulario::botoes(const QString& confirmar)
{
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar->setFlat(true);
    // The window's theme fills every push button unless it is a text button.
    cancelar->setProperty("buttonStyle", QStringLiteral("text"));
    auto* ok = odBotao(confirmar, OdEstiloBotao::Cheio, {}, this);
    ok->setObjectName(QStringLiteral("odConfirmarBotao"));
    // As default button, Enter in a line edit confirms the form.
    ok->setDefault(true);
    connect(cancelar, &QPushButton::clicked, this, [this] { m_fechar(std::nullopt); });
    // Values are read at the click, while the widgets still exist.
    connect(ok, &QPushButton::clicked, this, [this] { m_fechar(QVariant(valores())); });
    auto* linha = new QHBoxLayout;
    linha->addStretch();
    linha->addWidget(cancelar);
    linha->addWidget(ok);
    // The buttons go in the outer layout, below the scrolling body, so they stay visible when the
    // rows scroll.
    m_externo->addSpacing(8);
    m_externo->addLayout(linha);
    return ok;
}

QVariantMap OdFormulario::valores() const
{
    QVariantMap mapa;
    for (auto it = m_leitores.cbegin(); it != m_leitores.cend(); ++it) {
        // One entry per key; QMap walks them in key order, not the order the rows were added.
        mapa.insert(it.key(), it.value()());
    }
    return mapa;
}

QCoro::Task<std::optional<QVariantMap>> odFormulario(QWidget* contexto, QString titulo, int largura,
                                                      std::function<void(OdFormulario&)> montar)
{
    OdDialogos* camada = OdDialogos::de(contexto);
    // With no dialog layer above the context, no form is built and montar is never called.
    if (!camada) {
        co_return std::nullopt;
    }
    const auto resultado = co_await camada->mostrar(
        [&](OdDialogos::Fechar fechar) {
            // The form gets the layer's close callback, which the buttons call, and montar adds
            // its rows.
            auto* formulario = new OdFormulario(titulo, largura, std::move(fechar));
            montar(*formulario);
            return formulario;
        },
        true, true);
    if (!resultado) {
        co_return std::nullopt;
    }
    // A confirmed form closes with the QVariant of the values map, which is turned back into a map
    // here.
    co_return resultado->toMap();
}
