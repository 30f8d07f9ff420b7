#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

// Picks one existing file of any type. The page awaits it; tests give one that answers at once.
class OdSeletorArquivo {
public:
    virtual ~OdSeletorArquivo() = default;
    // The chosen file's path, or nothing when none was chosen.
    virtual QCoro::Task<std::optional<QString>> escolher(QWidget* contexto, QString titulo) = 0;
};

// The system's open-file dialog, window-modal over the context's window and awaited without a
// nested event loop.
class OdSeletorArquivoDialogo final : public OdSeletorArquivo {
public:
    QCoro::Task<std::optional<QString>> escolher(QWidget* contexto, QString titulo) override;
};
