/*
 * Implements the console tab's notice bar and its in-tab modal dialogs. OdAreaMensagens holds one
 * content widget in a layout, with a label laid over its bottom edge that is repositioned on each
 * resize and hidden by a single-shot timer. OdDialogos is a child layer that follows its host's
 * size through an event filter. Each mostrar creates an OdMascara holding the dialog and a pointer
 * to an OdResultado, and the awaiting coroutine resumes when the mask queues that result's pronto
 * signal. The layer hides itself once no open mask is left.
 */
#include "desktop/pages/ondaro/od_area.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include <algorithm>

#include "common/outside_text.h"

OdAreaMensagens::OdAreaMensagens(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_aviso(new QLabel(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_aviso->setObjectName(QStringLiteral("odAviso"));
    // Notices carry the server's messages: shown as they are, never as markup.
    m_aviso->setTextFormat(Qt::PlainText);
    m_aviso->setWordWrap(true);
    m_aviso->hide();
    m_prazoAviso.setSingleShot(true);
    connect(&m_prazoAviso, &QTimer::timeout, m_aviso, &QLabel::hide);
}

void OdAreaMensagens::setConteudo(QWidget* conteudo)
{
    // m_conteudo is a QPointer, so content deleted elsewhere reads as null here.
    if (m_conteudo) {
        // Later: the old content may be the one asking for the change.
        m_conteudo->hide();
        m_layout->removeWidget(m_conteudo);
        m_conteudo->deleteLater();
    }
    m_conteudo = conteudo;
    if (conteudo) {
        m_layout->addWidget(conteudo);
        conteudo->show();
    }
    // The notice label is not in the layout, so raising it keeps it painted above the newly added
    // content.
    m_aviso->raise();
}

void OdAreaMensagens::mostrarAviso(const QString& texto, bool erro)
{
    m_avisoErro = erro;
    m_aviso->setText(outsideText(texto, TextLines::many));
    // Errors get a red bar and other notices a dark grey one.
    m_aviso->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; padding: 14px 16px; font-size: 14px; }")
                               .arg(erro ? QStringLiteral("#E84D4D") : QStringLiteral("#323232")));
    posicionarAviso();
    m_aviso->show();
    m_aviso->raise();
    // Restarting the timer gives a replacing notice its full duration.
    m_prazoAviso.start(erro ? m_duracaoErro : m_duracao);
}

QString OdAreaMensagens::avisoAtual() const
{
    // isVisibleTo makes the answer independent of whether the area itself is currently shown.
    return m_aviso->isVisibleTo(this) ? m_aviso->text() : QString();
}

void OdAreaMensagens::setDuracoes(std::chrono::milliseconds normal, std::chrono::milliseconds erro)
{
    m_duracao = normal;
    m_duracaoErro = erro;
}

OdAreaMensagens* OdAreaMensagens::de(QWidget* contexto)
{
    // The walk starts at the context itself and yields null when no ancestor is a message area.
    for (QWidget* w = contexto; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<OdAreaMensagens*>(w)) {
            return area;
        }
    }
    return nullptr;
}

void OdAreaMensagens::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    posicionarAviso();
}

void OdAreaMensagens::posicionarAviso()
{
    // heightForWidth accounts for word wrap. When it gives nothing, sizeHint is used, and the bar
    // spans the full width at the bottom.
    const int altura = m_aviso->heightForWidth(width());
    const int h = altura > 0 ? altura : m_aviso->sizeHint().height();
    m_aviso->setGeometry(0, height() - h, width(), h);
}

namespace {

// Completes the awaiting coroutine from the event loop, never inside the click that closed.
class OdResultado final : public QObject {
    Q_OBJECT

public:
    // Set by entregar before pronto is queued; it stays empty for a dismissal.
    std::optional<QVariant> valor;

Q_SIGNALS:
    void pronto();
};

// One open dialog: a dimmed mask over the layer with the dialog centred on it.
class OdMascara final : public QWidget {
public:
    OdMascara(QWidget* camada, bool fecharAoClicarFora, bool fecharComEsc, QPointer<OdResultado> resultado)
        : QWidget(camada)
        , m_fecharAoClicarFora(fecharAoClicarFora)
        , m_fecharComEsc(fecharComEsc)
        , m_resultado(std::move(resultado))
    {
        // Strong focus lets the mask receive Escape when the dialog has no focusable field.
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_StyledBackground, false);
    }

    // A mask destroyed together with its layer still resumes its awaiter, with nothing as the
    // result.
    ~OdMascara() override { entregar(std::nullopt); }

    void fechar(std::optional<QVariant> valor)
    {
        if (m_fechado) {
            return;
        }
        entregar(std::move(valor));
        hide();
        deleteLater();
        // entregar has already marked this mask closed, so abertos no longer counts it even though
        // it is still a child.
        if (auto* camada = qobject_cast<OdDialogos*>(parentWidget()); camada && camada->abertos() == 0) {
            camada->hide();
        }
    }

    bool fechado() const { return m_fechado; }
    QWidget* dialogo = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Alpha 138 of 255 gives a semi-transparent black.
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 138));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // A press that begins on the dialog never dismisses it.
        if (m_fecharAoClicarFora && dialogo && !dialogo->geometry().contains(event->position().toPoint())) {
            fechar(std::nullopt);
        }
        // Accepted either way, so presses never reach the widgets under the mask.
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && m_fecharComEsc) {
            fechar(std::nullopt);
            return;
        }
        // Other keys are accepted as well and do not propagate to the host.
        event->accept();
    }

private:
    void entregar(std::optional<QVariant> valor)
    {
        if (m_fechado) {
            return;
        }
        m_fechado = true;
        // The QPointer drops delivery when the awaiting coroutine's result is gone. The queued
        // call checks again because the result may be destroyed before it runs.
        if (m_resultado) {
            m_resultado->valor = std::move(valor);
            QMetaObject::invokeMethod(
                m_resultado, [r = m_resultado] {
                    if (r) {
                        Q_EMIT r->pronto();
                    }
                },
                Qt::QueuedConnection);
        }
    }

    bool m_fecharAoClicarFora;
    bool m_fecharComEsc;
    bool m_fechado = false;
    QPointer<OdResultado> m_resultado;
};

} // namespace

OdDialogos::OdDialogos(QWidget* hospedeiro)
    : QWidget(hospedeiro)
{
    setObjectName(QStringLiteral("odDialogos"));
    // Hidden until a dialog opens; the filter on the host keeps the layer sized to it.
    hide();
    hospedeiro->installEventFilter(this);
    setGeometry(hospedeiro->rect());
}

QCoro::Task<std::optional<QVariant>> OdDialogos::mostrar(std::function<QWidget*(Fechar)> construtor,
                                                         bool fecharAoClicarFora, bool fecharComEsc)
{
    // The coroutine frame owns the result and the mask holds only a QPointer, so a destroyed
    // coroutine makes delivery a no-op.
    auto resultado = std::make_unique<OdResultado>();
    auto* mascara = new OdMascara(this, fecharAoClicarFora, fecharComEsc, QPointer<OdResultado>(resultado.get()));
    mascara->setGeometry(rect());
    QPointer<OdMascara> guarda(mascara);
    // guarda turns a Fechar kept by the dialog after its mask is deleted into a no-op.
    QWidget* dialogo = construtor([guarda](std::optional<QVariant> valor) {
        if (guarda) {
            guarda->fechar(std::move(valor));
        }
    });
    mascara->dialogo = dialogo;
    // Reparented into the mask, so the dialog is deleted along with it.
    dialogo->setParent(mascara);
    auto* layout = new QVBoxLayout(mascara);
    layout->addWidget(dialogo, 0, Qt::AlignCenter);
    setGeometry(parentWidget()->rect());
    show();
    raise();
    mascara->show();
    mascara->raise();
    // Keys go to the dialog: the field it names as its focus proxy, else its first field, else
    // the mask (for Escape).
    QWidget* foco = dialogo->focusProxy();
    const auto campos = dialogo->findChildren<QWidget*>();
    if (!foco) {
        const auto primeiro = std::find_if(campos.begin(), campos.end(),
                                           [](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; });
        // The first descendant that accepts Tab focus is chosen; with none, the mask takes focus
        // so Escape still works.
        foco = primeiro != campos.end() ? *primeiro : mascara;
    }
    foco->setFocus(Qt::PopupFocusReason);

    // Resumes only through the queued pronto, never inside the event that closed the dialog.
    co_await qCoro(resultado.get(), &OdResultado::pronto);
    co_return resultado->valor;
}

void OdDialogos::fecharTodos()
{
    const QObjectList filhos = children();
    for (QObject* filho : filhos) {
        if (auto* m = dynamic_cast<OdMascara*>(filho)) {
            // fechar only defers deletion and skips masks already closed, so walking the copied
            // list is unaffected.
            m->fechar(std::nullopt);
        }
    }
}

int OdDialogos::abertos() const
{
    int n = 0;
    for (QObject* filho : children()) {
        // Masks that are closed but still waiting for deletion remain children and are skipped.
        if (auto* m = dynamic_cast<OdMascara*>(filho); m && !m->fechado()) {
            ++n;
        }
    }
    return n;
}

QWidget* OdDialogos::dialogoAtual() const
{
    QWidget* atual = nullptr;
    for (QObject* filho : children()) {
        if (auto* m = dynamic_cast<OdMascara*>(filho); m && !m->fechado()) {
            // Keeps the last open mask in child order. raise moves a widget to the end of that
            // list, so this is the most recently raised mask.
            atual = m->dialogo;
        }
    }
    return atual;
}

OdDialogos* OdDialogos::de(QWidget* contexto)
{
    for (QWidget* w = contexto; w; w = w->parentWidget()) {
        if (auto* camada = qobject_cast<OdDialogos*>(w)) {
            return camada;
        }
        // At each level the direct-child layer is checked too, so a widget inside the host, not
        // inside the layer, finds its host's layer.
        if (auto* camada = w->findChild<OdDialogos*>(QString(), Qt::FindDirectChildrenOnly)) {
            return camada;
        }
    }
    return nullptr;
}

bool OdDialogos::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == parent() && evento->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        for (QObject* filho : children()) {
            if (auto* m = dynamic_cast<OdMascara*>(filho)) {
                m->setGeometry(rect());
            }
        }
    }
    // Only follows the host's resizes and never consumes the event.
    return QWidget::eventFilter(objeto, evento);
}

#include "od_area.moc"
