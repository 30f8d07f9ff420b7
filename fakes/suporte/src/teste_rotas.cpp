// "/teste/": the C++ controls of the fake over HTTP, for clients in other processes. They run
// under the server's lock, like every route, and touch the desk directly.
#include "servidor_impl.h"

#include "texto.h"

namespace fake_suporte {
namespace {

// Maps a text to an enum value from the given pairs, comparing exactly. A text with no match goes
// to invalido with the field name.
template <typename E>
E escolher(const std::string& valor, std::initializer_list<std::pair<const char*, E>> opcoes, const char* campo) {
    for (const auto& [nome, e] : opcoes)
        if (valor == nome) return e;
    invalido(campo, "valor desconhecido: " + valor);
}

// Reads a route fault from a /teste/falhas body, in which only prefixo is required. The defaults
// are any method, one use, no delay, status 0 and the normal body, so with nothing else set the
// fault is used up once without changing the answer.
FalhaRota falhaRota(const Json& c) {
    FalhaRota f;
    f.metodo = textoOpcional(c, "metodo").value_or("");
    f.prefixo = texto(c, "prefixo");
    f.vezes = static_cast<int>(inteiroOpcional(c, "vezes").value_or(1));
    f.atraso = std::chrono::milliseconds(inteiroOpcional(c, "atraso_ms").value_or(0));
    f.status = static_cast<int>(inteiroOpcional(c, "status").value_or(0));
    f.corpo = escolher<CorpoFalha>(textoOpcional(c, "corpo").value_or("normal"),
                                   {{"normal", CorpoFalha::Normal},
                                    {"detalhe", CorpoFalha::Detalhe},
                                    {"lista", CorpoFalha::ListaDetalhe},
                                    {"erro", CorpoFalha::Erro},
                                    {"nao_json", CorpoFalha::NaoJson},
                                    {"json", CorpoFalha::Json},
                                    {"vazio", CorpoFalha::Vazio},
                                    {"gigante", CorpoFalha::Gigante}},
                                   "corpo");
    f.texto = textoOpcional(c, "texto").value_or("");
    for (const Json& m : c.value("mensagens", Json::array())) f.mensagens.push_back(comoTexto(m));
    // Negative sizes clamp to 0 before the cast to size_t, which would otherwise wrap to a huge
    // padding.
    if (auto tamanho = inteiroOpcional(c, "tamanho")) f.tamanho = static_cast<std::size_t>(std::max<std::int64_t>(0, *tamanho));
    return f;
}

// equipamento_id is required. Omitted script and tecnico keep NovaTarefa's own defaults, and the
// other fields fall back to empty, false or 0.
NovaTarefa novaTarefa(const Json& c) {
    NovaTarefa t;
    t.equipamentoId = inteiro(c, "equipamento_id");
    t.script = textoOpcional(c, "script").value_or(t.script);
    t.descricao = textoOpcional(c, "descricao").value_or("");
    t.conteudo = textoOpcional(c, "conteudo").value_or("");
    t.tecnico = textoOpcional(c, "tecnico").value_or(t.tecnico);
    t.requerAutorizacao = flag(c, "requer_autorizacao", false);
    t.notificar = flag(c, "notificar", false);
    t.timeoutS = static_cast<int>(inteiroOpcional(c, "timeout_s").value_or(0));
    t.sessaoId = inteiroOpcional(c, "sessao_id").value_or(0);
    return t;
}

// info is stored as its dumped JSON text, which is an empty object when the field is absent.
NovoComputador novoComputador(const Json& c) {
    NovoComputador n;
    n.nome = textoOpcional(c, "nome").value_or("");
    n.hostname = textoOpcional(c, "hostname").value_or(n.hostname);
    n.grupoId = inteiroOpcional(c, "grupo_id");
    n.talvorenId = textoOpcional(c, "talvoren_id").value_or("");
    n.usuarioWindows = textoOpcional(c, "usuario_windows").value_or("");
    n.infoJson = c.value("info", Json::object()).dump();
    return n;
}

}  // namespace

// The handlers capture mesa and this Impl by reference and run while atender already holds the
// lock, so they touch falhas, recebidos and the clock without locking again. Every route is Livre;
// access to these routes is checked by the Bearer test-token comparison in atender.
std::vector<Rota> rotasTeste(Servidor::Impl& i) {
    using A = Acesso;
    using C = Contexto;
    Mesa& m = i.mesa;
    auto j = [](Json valor) { return respostaJson(valor); };
    const Json ok{{"ok", true}};
    return {
        {"POST", "/teste/logins", A::Livre,
         [&m, j](C& c) {
             const Json corpo = c.corpo();
             return j(Json{{"id", m.criarLogin({texto(corpo, "usuario"), textoOpcional(corpo, "senha").value_or(""),
                                                flag(corpo, "admin", false)})}});
         }},
        {"POST", "/teste/tokens", A::Livre,
         [&m, j](C& c) { return j(Json{{"token", m.criarToken(texto(c.corpo(), "usuario"))}}); }},
        {"POST", "/teste/grupos", A::Livre,
         [&m, j](C& c) {
             // The activation code is read right after creation, so the caller gets both values in
             // one reply.
             const std::int64_t id = m.novoGrupo(texto(c.corpo(), "nome"));
             return j(Json{{"id", id}, {"codigo_ativacao", m.codigoAtivacao(id)}});
         }},
        {"POST", "/teste/equipamentos", A::Livre,
         [&m, j](C& c) {
             const Computador novo = m.criarComputador(novoComputador(c.corpo()));
             return j(Json{{"id", novo.id},
                           {"token", novo.token},
                           {"numero_acesso", novo.numeroAcesso},
                           {"numero_fmt", novo.numeroFmt}});
         }},
        {"POST", "/teste/plugins", A::Livre, [&m, j](C& c) { return j(Json{{"id", m.criarPlugin(c.corpo())}}); }},
        {"PUT", "/teste/arquivos/{f}", A::Livre,
         [&m, j, ok](C& c) {
             // The raw body bytes become the file. categoria falls back to "Outros" when the query
             // leaves it empty.
             const std::string categoria = valorQuery(c.pedido, "categoria");
             m.adicionarArquivo(c.nome, c.pedido.corpo, categoria.empty() ? "Outros" : categoria,
                                valorQuery(c.pedido, "descricao"), "teste");
             return j(ok);
         }},
        {"POST", "/teste/tarefas", A::Livre, [&m, j](C& c) { return j(Json{{"id", m.enfileirarTarefa(novaTarefa(c.corpo()))}}); }},
        {"POST", "/teste/mensagens", A::Livre,
         [&m, j](C& c) {
             const Json corpo = c.corpo();
             // dados must be an object. Each of its values passes through comoTexto before the
             // message is queued.
             const Json recebidos = corpo.value("dados", Json::object());
             if (!recebidos.is_object()) invalido("dados", "esperava um objeto");
             Json dados = Json::object();
             for (const auto& [chave, valor] : recebidos.items()) dados[chave] = comoTexto(valor);
             return j(Json{{"id", m.enfileirarMensagem(inteiro(corpo, "equipamento_id"), texto(corpo, "tipo"), dados)}});
         }},
        {"POST", "/teste/planos", A::Livre,
         [&m, j](C& c) {
             const Json corpo = c.corpo();
             return j(Json{{"id", m.enfileirarPlano(inteiro(corpo, "equipamento_id"), inteiro(corpo, "plugin_id"),
                                                    corpo.value("params", Json::object()))}});
         }},
        {"POST", "/teste/marca", A::Livre,
         [&m, j, ok](C& c) {
             m.definirMarca(texto(c.corpo(), "marca"));
             return j(ok);
         }},
        {"POST", "/teste/relogio", A::Livre,
         [&i, j, ok](C& c) {
             // Advances the clock under the lock atender already holds; the desk sees the new time
             // at the next varrer.
             i.relogio.avancar(std::chrono::seconds(inteiro(c.corpo(), "segundos")));
             return j(ok);
         }},
        {"POST", "/teste/falhas", A::Livre,
         [&i, j, ok](C& c) {
             // Has the same effect as Servidor::injetarFalha, without taking the mutex again,
             // since the route already runs under it.
             i.falhas.push_back(falhaRota(c.corpo()));
             return j(ok);
         }},
        {"POST", "/teste/falhas-item", A::Livre,
         [&m, j, ok](C& c) {
             const Json corpo = c.corpo();
             m.injetarFalhaItem(escolher<FalhaItem>(texto(corpo, "tipo"),
                                                    {{"assinatura", FalhaItem::Assinatura},
                                                     {"equipamento", FalhaItem::Equipamento},
                                                     {"expirado", FalhaItem::Expirado},
                                                     {"duplicado", FalhaItem::Duplicado},
                                                     {"digest", FalhaItem::Digest},
                                                     {"passos", FalhaItem::Passos}},
                                                    "tipo"),
                                static_cast<int>(inteiroOpcional(corpo, "vezes").value_or(1)));
             return j(ok);
         }},
        {"POST", "/teste/falhas-download", A::Livre,
         [&m, j, ok](C& c) {
             const Json corpo = c.corpo();
             m.injetarFalhaDownload(escolher<FalhaDownload>(texto(corpo, "tipo"),
                                                            {{"byte_a_mais", FalhaDownload::ByteAMais},
                                                             {"outros_bytes", FalhaDownload::OutrosBytes}},
                                                            "tipo"),
                                    static_cast<int>(inteiroOpcional(corpo, "vezes").value_or(1)),
                                    textoOpcional(corpo, "nome").value_or(""));
             return j(ok);
         }},
        {"DELETE", "/teste/falhas", A::Livre,
         [&i, j, ok](C&) {
             i.falhas.clear();
             i.mesa.limparFalhas();
             return j(ok);
         }},
        {"GET", "/teste/recebidos", A::Livre,
         [&i, j](C& c) {
             const std::string metodo = valorQuery(c.pedido, "metodo"), prefixo = valorQuery(c.pedido, "prefixo");
             Json lista = Json::array();
             // Lists only what the record still holds, so entries dropped past kMaxRecebidos or
             // cleared do not appear.
             for (const Recebido& r : i.recebidos)
                 if ((metodo.empty() || r.metodo == metodo) && r.caminho.compare(0, prefixo.size(), prefixo) == 0)
                     lista.push_back(recebidoJson(r));
             return j(lista);
         }},
        {"DELETE", "/teste/recebidos", A::Livre,
         [&i, j, ok](C&) {
             // Matches Servidor::limparRecebidos: descartados grows, so absolute positions stay
             // valid.
             i.descartados += i.recebidos.size();
             i.recebidos.clear();
             return j(ok);
         }},
        {"GET", "/teste/estado", A::Livre, [&m, j](C&) { return j(m.estado()); }},
    };
}

}  // namespace fake_suporte
