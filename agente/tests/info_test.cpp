#include "ajustes.h"
#include "info_maquina.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

so::Comando sh(const std::string& script, std::chrono::milliseconds limite = 20s) {
    so::Comando c;
    c.exe = "/bin/sh";
    c.args = {"-c", script};
    c.limite = limite;
    c.juntarErros = false;
    return c;
}

TEST(InfoMaquina, SaidaDaConsulta) {
    const Json soAgente = {{"agente", versaoAgente}};
    struct Caso {
        const char* nome;
        so::Comando consulta;
        Json esperado;
    } casos[] = {
        {"objeto", sh(R"(printf '{"windows":"X 10","nucleos":4,"discos":[{"unidade":"C:"}]}\r\n')"),
         {{"agente", versaoAgente}, {"windows", "X 10"}, {"nucleos", 4}, {"discos", {{{"unidade", "C:"}}}}}},
        {"com marca de ordem de bytes", sh(R"(printf '\357\273\277{"serie":null,"ips":[]}')"),
         {{"agente", versaoAgente}, {"serie", nullptr}, {"ips", Json::array()}}},
        {"a saída não troca agente", sh(R"(printf '{"agente":"9.9","modelo":"M"}')"),
         {{"agente", versaoAgente}, {"modelo", "M"}}},
        {"JSON inválido", sh(R"(printf '{"windows":')"), soAgente},
        {"não é objeto", sh(R"(printf '[1,2]')"), soAgente},
        {"só a marca", sh(R"(printf '\357\273\277')"), soAgente},
        {"saída diferente de zero", sh(R"(printf '{"windows":"X"}'; exit 1)"), soAgente},
        {"tempo esgotado", sh(R"(printf '{"windows":"X"}'; sleep 10)", 300ms), soAgente},
        {"programa ausente", [] {
             so::Comando c;
             c.exe = "/nao/existe/powershell.exe";
             return c;
         }(),
         soAgente},
        {"erros não entram", sh(R"(echo 'aviso' >&2; printf '{"modelo":"M"}')"),
         {{"agente", versaoAgente}, {"modelo", "M"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string texto = coletarInfo(c.consulta);
        EXPECT_EQ(Json::parse(texto), c.esperado) << texto;
        EXPECT_TRUE(texto.starts_with(R"({"agente":)")) << texto;
    }
}

TEST(InfoMaquina, ConsultaDoSistema) {
    const Json info = Json::parse(coletarInfo());
    EXPECT_EQ(info["agente"], versaoAgente);
    for (const char* chave : {"windows", "processador", "nucleos", "memoria_gb", "fabricante", "modelo", "serie",
                              "ligado_desde"}) {
        EXPECT_TRUE(info.contains(chave)) << chave;
    }
    for (const char* chave : {"discos", "ips", "impressoras", "portas_com"}) {
        EXPECT_TRUE(info[chave].is_array()) << chave << ": " << info[chave];
    }
    EXPECT_TRUE(info["memoria_gb"].is_number() || info["memoria_gb"].is_null());
}

TEST(InfoMaquina, PedidosEntreDoisHeartbeatsContamUmaVez) {
    (void)tomarPedidoInfo();
    std::vector<std::thread> tarefas;
    for (int i = 0; i < 3; ++i) tarefas.emplace_back(pedirAtualizacaoInfo);
    for (auto& t : tarefas) t.join();
    EXPECT_TRUE(tomarPedidoInfo());
    EXPECT_FALSE(tomarPedidoInfo());
    pedirAtualizacaoInfo();
    EXPECT_TRUE(tomarPedidoInfo());
}

}  // namespace
