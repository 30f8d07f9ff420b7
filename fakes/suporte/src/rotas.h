// Routes: a table of method, path pattern, who may call it, and what it does. Patterns match
// the raw path one segment at a time, each segment percent-decoded on its own, so an encoded
// "/" inside a file name stays part of the name (and is refused by the name rule).
#pragma once

#include "json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fake_suporte {

class Mesa;
struct TecnicoRec;
struct EquipamentoRec;

struct Pedido {
    std::string metodo;
    std::string caminho;  // raw, without the query
    std::map<std::string, std::string> query;  // decoded
    std::string autorizacao;  // the "Authorization" header
    std::string corpo;
};

struct Resposta {
    int status = 200;
    std::string tipo = "application/json";
    std::string corpo;
};

Resposta respostaJson(const Json& valor, int status = 200);
std::string valorQuery(const Pedido& pedido, const char* chave);  // empty when absent

enum class Acesso {
    Livre,
    Tecnico,  // a technician's bearer token
    Admin,    // an administrator's
    Agente,   // a computer's
};

struct Contexto {
    const Pedido& pedido;
    std::vector<std::int64_t> ids;  // the "{n}" segments, in order
    std::string nome;               // the "{f}" segment, decoded
    const TecnicoRec* tecnico = nullptr;
    EquipamentoRec* equipamento = nullptr;

    Json corpo() const { return corpoObjeto(pedido.corpo); }
};

struct Rota {
    std::string metodo;
    std::string padrao;  // literal segments, "{n}" for a decimal id, "{f}" for a file name
    Acesso acesso;
    std::function<Resposta(Contexto&)> acao;
};

// The desk's "/api/" and "/agente/" routes.
std::vector<Rota> rotasMesa(Mesa& mesa);

// Finds the route, checks access and runs it. Unknown paths get 404, known paths with another
// method 405; errors thrown by the action become {"detail": ...}.
Resposta rotear(const std::vector<Rota>& rotas, Mesa& mesa, const Pedido& pedido);

std::string decodificarPercentual(std::string_view texto, bool maisEspaco);

}  // namespace fake_suporte
