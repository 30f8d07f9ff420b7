#pragma once

// Checks of the process runner that hold on every system; the POSIX tests and the Windows ones
// (run under Wine) both use them.

#include "so.h"

#include <gtest/gtest.h>

#include <string>

namespace teste {

// A program that ran to its own end: its status, its output, and an error exactly when the status
// is not zero, which names the status.
inline void conferirTermino(const so::ResultadoProcesso& r, int status, const std::string& saida) {
    EXPECT_TRUE(r.iniciado);
    EXPECT_FALSE(r.tempoEsgotado);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.saida, saida);
    EXPECT_EQ(r.erro.mensagem(), status == 0 ? "" : "código de saída " + std::to_string(status));
    EXPECT_EQ(static_cast<bool>(r.erro), status != 0);
}

// A program that cannot be started: not started, no status, and an error that names the program
// but never its arguments (they may hold a secret).
inline void conferirProgramaInexistente(const std::string& exe) {
    so::Comando c;
    c.exe = exe;
    c.args = {"segredo"};
    const auto r = so::rodarProcesso(c);
    EXPECT_FALSE(r.iniciado);
    EXPECT_EQ(r.status, -1);
    ASSERT_TRUE(r.erro);
    EXPECT_NE(r.erro.mensagem().find(exe), std::string::npos) << r.erro.mensagem();
    EXPECT_EQ(r.erro.mensagem().find("segredo"), std::string::npos) << r.erro.mensagem();
}

// A program that printed past the limit of x's and then exited 7 by itself: it ran to its end
// and only the limit was kept.
inline void conferirSaidaCortada(const so::ResultadoProcesso& r) {
    EXPECT_FALSE(r.tempoEsgotado);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.saida.size(), so::limiteSaidaProcesso);
    EXPECT_EQ(r.saida.find_first_not_of('x'), std::string::npos);
}

}  // namespace teste
