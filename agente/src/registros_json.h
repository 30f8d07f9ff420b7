#pragma once

// The signed items and the task payload read from JSON (for the library's .cpp files only).

#include "confianca.h"
#include "json_campos.h"

Erro lerRegistro(const json::Json& j, Tarefa& r);
Erro lerRegistro(const json::Json& j, Mensagem& r);
Erro lerRegistro(const json::Json& j, PassoConteudo& r);
Erro lerRegistro(const json::Json& j, Plano& r);
Erro lerRegistro(const json::Json& j, Pedido& r);
