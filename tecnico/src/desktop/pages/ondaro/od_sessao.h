#pragma once

#include <QString>

#include <optional>

// The per-user file "sessao.json" that keeps a technician's login between runs: {"base", "token"},
// protected for the current user (see native/user_protection.h), written whole or not at all.

struct OdSessaoGuardada {
    QString base;
    QString token;
};

QString odArquivoSessao(const QString& pasta);

// Nothing when the file is missing or cannot be read, unprotected or parsed.
std::optional<OdSessaoGuardada> odLerSessao(const QString& pasta);

// Makes the folder private (0700) and writes the file with mode 0600; false when it could not.
bool odGravarSessao(const QString& pasta, const OdSessaoGuardada& sessao);

void odApagarSessao(const QString& pasta);
