#pragma once

#include <functional>
#include <utility>

// Runs the work when the scope ends, on every path out of it.
class AoSair final {
public:
    explicit AoSair(std::function<void()> trabalho) : trabalho_(std::move(trabalho)) {}
    ~AoSair() {
        if (trabalho_) trabalho_();
    }
    AoSair(const AoSair&) = delete;
    AoSair& operator=(const AoSair&) = delete;

private:
    std::function<void()> trabalho_;
};
