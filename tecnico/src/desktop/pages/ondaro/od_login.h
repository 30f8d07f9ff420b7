#pragma once

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class OdApi;
class QLabel;
class QLineEdit;
class QPushButton;

// The technician's login card. After a successful login it calls `aoEntrar`; a refusal stands in
// red above the button and the fields keep what was typed.
class OdLogin final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdLogin)

public:
    OdLogin(OdApi& api, std::function<void()> aoEntrar, QWidget* parent = nullptr);

    // Started by "Entrar" and by Enter in the password field.
    QCoro::Task<void> _entrar();

    bool ocupado() const { return m_ocupado; }
    const QString& erro() const { return m_erro; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void atualizar();

    OdApi& m_api;
    std::function<void()> m_aoEntrar;
    bool m_ocupado = false;
    QString m_erro;
    QLineEdit* m_usuario;
    QLineEdit* m_senha;
    QLabel* m_rotuloErro;
    QPushButton* m_entrar;
};
