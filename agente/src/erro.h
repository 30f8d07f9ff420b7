#pragma once

#include <string>
#include <utility>

// A failure as a value: default-constructed means success. The message is Brazilian Portuguese
// and goes to the log, the server or a box as it is.
class [[nodiscard]] Erro final {
public:
    Erro() = default;
    explicit Erro(std::string mensagem) : falhou_(true), mensagem_(std::move(mensagem)) {}

    explicit operator bool() const noexcept { return falhou_; }
    const std::string& mensagem() const noexcept { return mensagem_; }

private:
    bool falhou_ = false;
    std::string mensagem_;
};
