/*
 * Tests the task pipeline of the agent, from helper functions up to whole tasks served by the fake
 * server. The first group checks pure functions: how a script becomes PowerShell file bytes, where
 * lines break, how output is capped, how the consent text is built and escaped, and how a process
 * result becomes a code and an output. The Script fixture runs real sh scripts in a private work
 * folder and checks cleanup, deadlines and write failures. The Tarefas fixture fetches tasks
 * through a heartbeat and processes them with recorded backoff instead of sleeps. It then checks
 * boxes, posts and log lines.
 */
#include "agente_registrado.h"
#include "caixa_casos.h"

#include "config.h"
#include "mensagens.h"
#include "planos.h"
#include "script_ps1.h"
#include "so.h"
#include "tarefas.h"
#include "tempo.h"
#include "texto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Relogio = std::chrono::steady_clock;

TEST(Ps1, BytesDoArquivo) {
    // The same header and footer wrap every script unchanged, even an empty one, and only the
    // middle part varies per case.
    const std::string cabecalho =
        "\xEF\xBB\xBF$ProgressPreference='SilentlyContinue'\r\n[Console]::OutputEncoding=[Text.Encoding]::UTF8\r\n"
        "$ErrorActionPreference='Stop'\r\n";
    const std::string rodape = "\r\nif ($LASTEXITCODE) { exit $LASTEXITCODE }\r\n";
    struct Caso {
        const char* nome;
        std::string script, meio;
    } casos[] = {
        {"vazio", "", ""},
        {"uma linha", "Get-Date", "Get-Date"},
        {"LF vira CR LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF vira CR CR LF", "a\r\nb", "a\r\r\nb"},
        {"CR sozinho fica", "a\rb", "a\rb"},
        {"acentos intactos", "Write-Output 'ação'\n", "Write-Output 'ação'\r\n"},
    };
    // Only an LF gains a CR before it, converted on its own. So a CR LF pair becomes CR CR LF,
    // while a lone CR is left as it is.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(conteudoPs1(c.script), cabecalho + c.meio + rodape);
    }
}

// PowerShell ends a line at a lone CR too: the consent box of a Windows agent breaks its line
// there, after the mark, so that "# nota<CR>Remove-Item" does not show as one comment.
TEST(Ps1, LinhasComoOPowerShellLe) {
    struct Caso {
        const char* nome;
        std::string script, linhas, naCaixa;
    } casos[] = {
        {"CR sozinho quebra", "# nota\rRemove-Item x", "# nota\r\nRemove-Item x", "# nota␍\nRemove-Item x"},
        {"CR LF fica", "a\r\nb", "a\r\nb", "a␍\nb"},
        {"CR no fim fica", "a\r", "a\r", "a␍"},
        {"CR CR", "a\r\rb", "a\r\n\r\nb", "a␍\n␍\nb"},
        {"o desenho ␍ não é um CR", "a␍b", "a␍b", "a␍b"},
        {"separador de linha só marcado", "a\u2028b", "a\u2028b", "a␤b"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // linhasPs1 adds an LF after each CR that is not already followed by LF and not at the
        // end. textoVisivel then draws each CR and the Unicode line separator as marks, and keeps
        // a mark already in the text as plain text.
        EXPECT_EQ(linhasPs1(c.script), c.linhas);
        EXPECT_EQ(textoVisivel(linhasPs1(c.script)), c.naCaixa);
    }
    // Here scripts run in sh, which ends a line at LF only: the box keeps a lone CR in its line.
    ASSERT_EQ(so::extensaoScript(), ".sh");
    // Finding the whole line between two LFs shows that the text after the CR was not split into a
    // line of its own.
    EXPECT_NE(textoAutorizacao("true\r# ; touch x", Pedido{}).find("\ntrue␍# ; touch x\n"), std::string::npos);
}

// The cap is 100000 bytes. Longer output is cut after the last whole character that fits, and then
// the mark is added. Trace: 99999 a plus é is 100001 bytes, so é is dropped. Invalid bytes become
// U+FFFD first: 99999 a plus one 0xFF is exactly 100000 bytes, but the 3-byte replacement would
// end at 100002, so that is cut too.
TEST(LimiteSaida, CortaEntreCaracteresEMarca) {
    const std::string marca = "\n[saída cortada]";
    const std::string a99999(99999, 'a');
    struct Caso {
        const char* nome;
        std::string saida, esperado;
    } casos[] = {
        {"99999 bytes", a99999, a99999},
        {"exatamente 100000 bytes", a99999 + "b", a99999 + "b"},
        {"100001 bytes", a99999 + "bc", a99999 + "b" + marca},
        {"caractere de 2 bytes termina no limite", std::string(99998, 'a') + "é", std::string(99998, 'a') + "é"},
        {"caractere de 2 bytes cruza o limite", a99999 + "é", a99999 + marca},
        {"caractere de 4 bytes cruza o limite", std::string(99998, 'a') + "\xF0\x9F\x98\x80", std::string(99998, 'a') + marca},
        {"byte inválido vira U+FFFD", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"sequência longa demais é inválida", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"substituto empurra além do limite", a99999 + "\xFF", a99999 + marca},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string r = limitarSaida(c.saida);
        // Sizes are compared first, and == avoids printing 100 KB strings; on failure only the
        // last 40 bytes are shown.
        EXPECT_EQ(r.size(), c.esperado.size());
        EXPECT_TRUE(r == c.esperado) << r.substr(r.size() > 40 ? r.size() - 40 : 0);
        // The output must already be valid UTF-8, so validating it again has to change nothing.
        EXPECT_EQ(utf8Valido(r), r);
    }
}

TEST(TextoAutorizacao, TrechoDe700BytesMarcado) {
    Pedido p;
    p.Tecnico = "Ana";
    p.Script = "Limpar";
    p.Descricao = "Limpa a fila";
    const std::string inicio = "O técnico Ana, da Vexmora, pede autorização para executar neste computador:\n\n"
                               "Limpar\nLimpa a fila\n\nComandos:\n";
    const std::string fim = "\n\nA execução e o resultado ficam registrados no relatório do atendimento (LGPD).\n"
                            "Deseja autorizar?";
    // Script text in the box is capped at 700 bytes of the original script. A cut keeps whole
    // characters and adds a line with [...]. A ç starting at byte 700 would end at 701, so the cut
    // falls before it. Control bytes such as NUL and CR are drawn as wider marks only after
    // counting, so 700 CRs fit whole and 701 are cut at 700. A NUL does not end the text, so the
    // command after it stays visible.
    struct Caso {
        const char* nome;
        std::string script, trecho;
    } casos[] = {
        {"curto", "Get-Date", "Get-Date"},
        {"exatamente 700", std::string(700, 'x'), std::string(700, 'x')},
        {"701", std::string(701, 'x'), std::string(700, 'x') + "\n[...]"},
        {"ç cruza o limite", std::string(699, 'x') + "ç", std::string(699, 'x') + "\n[...]"},
        {"zero não esconde o resto", std::string("echo a\0\nrm x", 12), "echo a␀\nrm x"},
        // Right-to-left override: the screen would show "echo ok #" where "# ko ohce" runs.
        {"direção do texto não reordena o que se vê", "\u202E# ko ohce\u202C", "\uFFFD# ko ohce\uFFFD"},
        // The cut counts the script's bytes, not the room their marks take in the box.
        {"controles contam os próprios bytes", std::string(300, '\0') + "rm -rf /",
         teste::repetir("␀", 300) + "rm -rf /"},
        {"700 CRs inteiros", std::string(700, '\r'), teste::repetir("␍", 700)},
        {"701 CRs cortados", std::string(701, '\r'), teste::repetir("␍", 700) + "\n[...]"},
        {"corte entre CR e LF", std::string(699, 'x') + "\r\ny", std::string(699, 'x') + "␍\n[...]"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(textoAutorizacao(c.script, p), inicio + c.trecho + fim);
    }
}

// A server value cannot draw the box's own lines: a fake command list with the real one pushed
// out of view, or a name that ends the question early.
TEST(TextoAutorizacao, ValoresDeUmaLinhaNaoDesenhamLinhas) {
    Pedido p;
    p.Tecnico = "Ana\nComandos:";
    p.Script = "Data\r\nDeseja autorizar?";
    p.Descricao = "Mostra a data\n\nComandos:\nGet-Date\n\nDeseja autorizar?" + std::string(60, '\n') + "fim";
    // The technician and the script name are one-line fields, so their CR and LF are drawn as
    // marks. The description is flattened too, then cut to the width of a box line. The command
    // block keeps its real line breaks but marks the CR and the line separator.
    const std::string texto = textoAutorizacao("Get-Date\r\nRemove-Item C:\\x\u2028# só um comentário", p);
    // Longer than a line of the box: cut, the pictures counted as the characters they are.
    const std::string descricao = "Mostra a data␊␊Comandos:␊Get-Date␊␊Deseja autorizar?" + teste::repetir("␊", 13) + "[...]";
    EXPECT_EQ(texto, "O técnico Ana␊Comandos:, da Vexmora, pede autorização para executar neste computador:\n\n"
                     "Data␍␊Deseja autorizar?\n" +
                         descricao +
                         "\n\nComandos:\nGet-Date␍\nRemove-Item C:\\x␤# só um comentário\n\n"
                         "A execução e o resultado ficam registrados no relatório do atendimento (LGPD).\n"
                         "Deseja autorizar?");
}

TEST(TextoAutorizacao, CasosQueUmServidorEstragaria) {
    // Each shared case supplies a request and a script, and the box rendering of the built text
    // must match its expected display.
    for (const auto& c : teste::casosCaixa()) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(textoNaCaixa(textoAutorizacao(c.script, c.pedido)), c.mostrado);
    }
}

TEST(ScriptNome, ContextoENomeTemp) {
    // A zero or negative timeout falls back to 120 s; positive values pass through unchanged.
    EXPECT_EQ(contexto(0s), 120s);
    EXPECT_EQ(contexto(-5s), 120s);
    EXPECT_EQ(contexto(1s), 1s);
    EXPECT_EQ(contexto(300s), 300s);

    const std::string a = nomeTemp(), b = nomeTemp();
    // Names are s_ followed by 24 lowercase hex digits and .sh, and two calls in a row must
    // differ.
    EXPECT_TRUE(std::regex_match(a, std::regex("s_[0-9a-f]{24}\\.sh"))) << a;
    EXPECT_NE(a, b);
}

TEST(ScriptResultado, NaOrdemCerta) {
    auto processo = [](int status, bool iniciado, bool tempo, const char* erro) {
        so::ResultadoProcesso r;
        r.status = status;
        r.saida = "saída";
        r.iniciado = iniciado;
        r.tempoEsgotado = tempo;
        if (erro) r.erro = Erro(erro);
        return r;
    };
    // The deadline outranks everything: a timed-out run gives -1 and the bracketed notice. A
    // nonzero exit keeps its code and the output without error text. A failed start or a signal
    // gives -1 with the error on a new line. Success gives 0 and the output as it is.
    struct Caso {
        const char* nome;
        so::ResultadoProcesso r;
        int codigo;
        std::string saida;
    } casos[] = {
        {"prazo vence tudo", processo(-1, true, true, "tempo limite atingido"), -1,
         "saída\n[tempo limite atingido]"},
        {"código diferente de zero", processo(3, true, false, "código de saída 3"), 3, "saída"},
        {"não iniciou", processo(-1, false, false, "não foi possível iniciar /bin/sh: No such file"), -1,
         "saída\nnão foi possível iniciar /bin/sh: No such file"},
        {"morto por sinal", processo(-1, true, false, "encerrado pelo sinal 9"), -1,
         "saída\nencerrado pelo sinal 9"},
        {"sucesso", processo(0, true, false, nullptr), 0, "saída"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const ResultadoScript r = resultadoScript(c.r);
        EXPECT_EQ(r.codigo, c.codigo);
        EXPECT_EQ(r.saida, c.saida);
    }
}

class Script : public ::testing::Test {
protected:
    // The root is made private before each test; scripts are written to dados/tmp under
    // VX_AGENTE_DIR, which is set to a folder inside it.
    void SetUp() override { ::chmod(raiz.str().c_str(), 0700); }

    std::vector<std::string> naPastaTrabalho() const { return teste::nomesEm(raiz / "dados/tmp"); }

    teste::PastaTemp raiz;
    teste::Variavel dir{"VX_AGENTE_DIR", raiz / "dados"};
};

TEST_F(Script, RodaComOShellEApagaOArquivo) {
    // stderr is merged into the output in order. In the file case, $0 is the script itself, so
    // stat shows mode 600 while it runs and basename shows the random name.
    struct Caso {
        const char* nome;
        std::string script;
        std::vector<std::string> ambiente;
        int codigo;
        std::string saida;
    } casos[] = {
        {"saída e código", "echo oi\necho erro >&2\nexit 3", {}, 3, "oi\nerro\n"},
        {"último comando decide", "echo antes\nfalse", {}, 1, "antes\n"},
        {"ambiente extra", "printf %s \"$OD_ARQUIVOS\"", {"OD_ARQUIVOS=/pasta com espaço"}, 0, "/pasta com espaço"},
        {"arquivo privado com nome novo", "stat -c %a \"$0\"; basename \"$0\" | grep -Eq '^s_[0-9a-f]{24}\\.sh$'",
         {}, 0, "600\n"},
        {"vazio", "", {}, 0, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const ResultadoScript r = rodarScript(c.script, 20s, c.ambiente);
        EXPECT_EQ(r.codigo, c.codigo);
        EXPECT_EQ(r.saida, c.saida);
        // Whatever the outcome, the temporary script file must be deleted after the run.
        EXPECT_TRUE(naPastaTrabalho().empty());
    }
    EXPECT_EQ(teste::modo(raiz / "dados/tmp"), 0700);
}

TEST_F(Script, PrazoMataONetoTambem) {
    const auto inicio = Relogio::now();
    // The script prints its own PID, starts a background sleep, prints that PID too and waits.
    // With a 1 s deadline both must be killed, so the two PIDs are read back from the output and
    // given up to 5 s to end. The 10 s bound shows the 30 s sleep was not waited out.
    const ResultadoScript r = rodarScript("echo $$\nsleep 30 &\necho $!\nwait", 1s);
    EXPECT_LT(Relogio::now() - inicio, 10s);
    EXPECT_EQ(r.codigo, -1);
    ASSERT_TRUE(r.saida.ends_with("\n[tempo limite atingido]")) << r.saida;
    std::istringstream linhas(r.saida);
    pid_t filho = 0, neto = 0;
    linhas >> filho >> neto;
    ASSERT_GT(neto, 0) << r.saida;
    EXPECT_TRUE(teste::ate([&] { return teste::processoEncerrado(filho) && teste::processoEncerrado(neto); }, 5s));
    EXPECT_TRUE(naPastaTrabalho().empty());
}

TEST_F(Script, FalhaAoGravarNaoRoda) {
    struct Caso {
        const char* nome;
        so::FalhaArquivo falha;
        std::string erro;
    } casos[] = {
        {"escrita", so::FalhaArquivo::escrita, "No space left on device"},
        {"fechamento", so::FalhaArquivo::fechamento, "Input/output error"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string marcador = raiz / "rodou";
        // Writing or closing the script file is made to fail with the errno text shown. The runner
        // must report it with the file path, leave no file behind and never start the shell, as
        // the missing marker shows.
        so::simularFalhaArquivo(c.falha);
        const ResultadoScript r = rodarScript("touch '" + marcador + "'", 20s);
        EXPECT_EQ(r.codigo, -1);
        EXPECT_TRUE(r.saida.starts_with("erro ao preparar script: " + raiz.str() + "/dados/tmp/s_")) << r.saida;
        EXPECT_TRUE(r.saida.ends_with(c.erro)) << r.saida;
        EXPECT_FALSE(std::filesystem::exists(marcador));
        EXPECT_TRUE(naPastaTrabalho().empty());
    }
}

TEST_F(Script, PastaDeTrabalhoImpossivel) {
    std::filesystem::create_directories(raiz / "dados");
    // A regular file where the work folder belongs makes preparation fail before any script file
    // is written.
    std::ofstream(raiz / "dados/tmp") << "um arquivo no lugar da pasta";
    const ResultadoScript r = rodarScript("echo oi", 20s);
    EXPECT_EQ(r.codigo, -1);
    EXPECT_EQ(r.saida, "erro ao preparar script: " + raiz.str() + "/dados/tmp: não é uma pasta");
}

// --- Tasks against the fake server -----------------------------------------------------------

class Tarefas : public teste::AgenteRegistrado {
protected:
    // Runs the first task the server lists now, without real waits between attempts.
    void processarListada() {
        const RespostaHeartbeat r = entregar();
        ASSERT_EQ(r.Tarefas.size(), 1u);
        const Tarefa& t = r.Tarefas[0];
        // The wait callback records each backoff delay instead of sleeping, so retry timing is
        // checked exactly and the test stays fast.
        processar(t.ID, t.Conteudo, t.Payload, t.Assinatura, [this](std::chrono::milliseconds m) { esperas.push_back(m); });
    }

    // Collects the bodies posted for one execution id on one sub-route, such as resposta or
    // resultado.
    std::vector<std::string> corpos(std::int64_t id, const std::string& rota) const {
        std::vector<std::string> v;
        for (const auto& r : recebidos("POST", "/agente/execucoes/" + std::to_string(id) + "/" + rota)) v.push_back(r.corpo);
        return v;
    }

    std::vector<std::chrono::milliseconds> esperas;
};

TEST_F(Tarefas, ConsentimentoAvisoOuNada) {
    constexpr std::uint32_t pergunta = 0x00011124, aviso = 0x00011040;
    const std::string textoAviso = "Técnico de teste está executando neste computador:\n\nLimpeza\nApaga temporários";
    // When consent is required it wins over the note. Only the question box appears, its answer
    // goes to /resposta with the user, and the task runs only on yes. A note alone shows one box
    // and posts no response. With neither, nothing is shown and the task just runs.
    struct Caso {
        const char* nome;
        bool requer, notificar;
        int resposta;
        std::vector<std::pair<std::string, std::uint32_t>> caixas;  // title, style
        std::optional<std::string> autorizacao;                      // body of "/resposta"
        bool roda;
        std::string linha;  // the last log line; "{id}" is the task's id
    } casos[] = {
        {"consentimento sim", true, false, 6, {{"Ondaro – autorização", pergunta}},
         R"({"autorizado":true,"usuario":"maria"})", true, "tarefa {id} concluída (código 0)"},
        {"consentimento não", true, false, 7, {{"Ondaro – autorização", pergunta}},
         R"({"autorizado":false,"usuario":"maria"})", false, R"(tarefa {id} negada por "maria")"},
        {"sem resposta", true, false, 32000, {{"Ondaro – autorização", pergunta}},
         R"j({"autorizado":false,"usuario":"maria (sem resposta)"})j", false,
         R"j(tarefa {id} negada por "maria (sem resposta)")j"},
        {"consentimento vence o aviso", true, true, 6, {{"Ondaro – autorização", pergunta}},
         R"({"autorizado":true,"usuario":"maria"})", true, "tarefa {id} concluída (código 0)"},
        {"só aviso", false, true, 6, {{"Ondaro – procedimento em execução", aviso}}, std::nullopt, true,
         "tarefa {id} concluída (código 0)"},
        {"nenhuma caixa", false, false, 6, {}, std::nullopt, true, "tarefa {id} concluída (código 0)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        porta.limpar();
        porta.definirResposta(c.resposta);
        fake_suporte::NovaTarefa nova;
        nova.equipamentoId = pc.id;
        nova.script = "Limpeza";
        nova.descricao = "Apaga temporários";
        nova.conteudo = "echo limpo";
        nova.requerAutorizacao = c.requer;
        nova.notificar = c.notificar;
        const std::int64_t id = servidor.enfileirarTarefa(nova);
        processarListada();

        const auto caixas = porta.caixas();
        ASSERT_EQ(caixas.size(), c.caixas.size());
        for (std::size_t i = 0; i < caixas.size(); ++i) {
            EXPECT_EQ(caixas[i].titulo, c.caixas[i].first);
            EXPECT_EQ(caixas[i].estilo, c.caixas[i].second);
        }
        if (c.requer) {
            Pedido p;
            p.Tecnico = "Técnico de teste";
            p.Script = "Limpeza";
            p.Descricao = "Apaga temporários";
            EXPECT_EQ(caixas[0].texto, textoAutorizacao("echo limpo", p));
        } else if (c.notificar) {
            EXPECT_EQ(caixas[0].texto, textoAviso);
        }
        EXPECT_EQ(corpos(id, "resposta"), c.autorizacao ? std::vector{*c.autorizacao} : std::vector<std::string>{});
        const auto resultados = corpos(id, "resultado");
        ASSERT_EQ(resultados.size(), c.roda ? 1u : 0u);
        if (c.roda) {
            // ordered_json keeps the keys in the order they were sent, so the exact field sequence
            // of the result can be checked.
            const Json r = Json::parse(resultados[0]);
            std::vector<std::string> chaves;
            for (const auto& [k, v] : r.items()) chaves.push_back(k);
            EXPECT_EQ(chaves, (std::vector<std::string>{"exit_code", "saida", "inicio", "fim"}));
            EXPECT_EQ(r["exit_code"], 0);
            EXPECT_EQ(r["saida"], "limpo\n");
            // Times are UTC to the second in ISO form, which sorts as text, so comparing the
            // strings checks that the start is not after the end.
            EXPECT_TRUE(std::regex_match(r["inicio"].get<std::string>(),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
                << r["inicio"];
            EXPECT_LE(r["inicio"].get<std::string>(), r["fim"].get<std::string>());
        }
        const auto linhas = linhasLog();
        ASSERT_GE(linhas.size(), 2u);
        const std::string sid = std::to_string(id);
        std::string linha = c.linha;
        linha.replace(linha.find("{id}"), 4, sid);
        EXPECT_EQ(linhas.back(), linha);
        EXPECT_NE(std::find(linhas.begin(), linhas.end(), "tarefa " + sid + ": Limpeza (técnico Técnico de teste)"),
                  linhas.end());
        EXPECT_TRUE(naPastaTrabalho().empty());
    }
}

// A description longer than a line of the box is cut there and goes whole to the log.
TEST_F(Tarefas, DescricaoLongaCortadaNaCaixaInteiraNoLog) {
    const std::string longa = "Remove os arquivos temporários de todos os usuários e reinicia o serviço de impressão";
    const std::string naCaixa = "Remove os arquivos temporários de todos os usuários e reinicia o [...]";
    // Only a description that was cut in the box gets its own log line with the full text; a short
    // one is not logged again.
    struct Caso {
        const char* nome;
        bool requer;
        std::string descricao, linhaNaCaixa;
        bool noLog;
    } casos[] = {
        {"consentimento", true, longa, naCaixa, true},
        {"aviso", false, longa, naCaixa, true},
        {"curta não vai a mais uma linha", true, "Apaga temporários", "Apaga temporários", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        porta.limpar();
        fake_suporte::NovaTarefa nova;
        nova.equipamentoId = pc.id;
        nova.script = "Limpeza";
        nova.descricao = c.descricao;
        nova.conteudo = "true";
        nova.requerAutorizacao = c.requer;
        nova.notificar = !c.requer;
        const std::int64_t id = servidor.enfileirarTarefa(nova);
        processarListada();

        const auto caixas = porta.caixas();
        ASSERT_EQ(caixas.size(), 1u);
        // The neighbouring lines are part of the search, to prove the description sits right under
        // the script name and, in consent boxes, right above the commands.
        EXPECT_NE(caixas[0].texto.find("\nLimpeza\n" + c.linhaNaCaixa + (c.requer ? "\n\nComandos:\ntrue\n" : "")),
                  std::string::npos)
            << caixas[0].texto;
        const auto linhas = linhasLog();
        const std::string linha = "tarefa " + std::to_string(id) + ": descrição: " + c.descricao;
        EXPECT_EQ(std::count(linhas.begin(), linhas.end(), linha), c.noLog ? 1 : 0);
    }
}

TEST_F(Tarefas, ResultadoGrandeCodigoEPrazo) {
    struct Caso {
        const char* nome;
        std::string conteudo;
        int timeout;
        int codigo;
        std::string fimDaSaida;
        std::size_t tamanho;
    } casos[] = {
        {"código de saída", "echo falhou; exit 7", 0, 7, "falhou\n", 7},
        {"saída cortada", "head -c 150000 /dev/zero | tr '\\0' a", 0, 0, "a\n[saída cortada]",
         100000 + std::string("\n[saída cortada]").size()},
        {"prazo", "echo começou; sleep 30", 1, -1, "começou\n\n[tempo limite atingido]",
         std::string("começou\n\n[tempo limite atingido]").size()},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fake_suporte::NovaTarefa nova;
        nova.equipamentoId = pc.id;
        nova.conteudo = c.conteudo;
        nova.timeoutS = c.timeout;
        const std::int64_t id = servidor.enfileirarTarefa(nova);
        processarListada();
        const auto resultados = corpos(id, "resultado");
        ASSERT_EQ(resultados.size(), 1u);
        const Json r = Json::parse(resultados[0]);
        EXPECT_EQ(r["exit_code"], c.codigo);
        const std::string saida = r["saida"];
        EXPECT_EQ(saida.size(), c.tamanho);
        EXPECT_TRUE(saida.ends_with(c.fimDaSaida)) << saida.substr(0, 80);
        EXPECT_EQ(linhasLog().back(), "tarefa " + std::to_string(id) + " concluída (código " + std::to_string(c.codigo) + ")");
    }
}

TEST_F(Tarefas, ResultadoReenviadoDepoisDe503) {
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = pc.id;
    nova.conteudo = "echo ok";
    const std::int64_t id = servidor.enfileirarTarefa(nova);
    const std::string rota = "/agente/execucoes/" + std::to_string(id) + "/resultado";
    fake_suporte::FalhaRota falha;
    falha.metodo = "POST";
    falha.prefixo = rota;
    // Two 503s make the first two posts fail and the third succeed. The waits recorded between
    // them are 2 s then 4 s, each failure logs one line, and the server ends with the execution
    // concluded.
    falha.vezes = 2;
    falha.status = 503;
    servidor.injetarFalha(falha);
    processarListada();
    EXPECT_EQ(corpos(id, "resultado").size(), 3u);
    EXPECT_EQ(esperas, (std::vector<std::chrono::milliseconds>{2s, 4s}));
    const auto linhas = linhasLog();
    EXPECT_EQ(std::count_if(linhas.begin(), linhas.end(),
                            [&](const std::string& l) {
                                return l.starts_with("tarefa " + std::to_string(id) + ": falha ao enviar resultado: POST " +
                                                     rota + ": HTTP 503");
                            }),
              2);
    EXPECT_EQ(Json::parse(servidor.estado())["execucoes"].back()["status"], "concluida");
}

TEST_F(Tarefas, ResultadoQueNaoChegaFicaParaORelatoDaProximaPartida) {
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = pc.id;
    nova.conteudo = "echo ok";
    servidor.enfileirarTarefa(nova);
    processarListada();
    EXPECT_TRUE(registro->interrompidos().empty());
    // A delivered result leaves the progress file as an empty object. After all four posts fail,
    // the task stays recorded there. A new Andamento opened on the same file, as the next process
    // would open it, lists it as interrupted under x plus the id.
    EXPECT_EQ(teste::lerTudo(raiz / "dados/andamento.json"), "{}") << "a result taken leaves nothing behind";

    // Every attempt fails with 503: the next process tells the server the task ended.
    const std::int64_t perdida = servidor.enfileirarTarefa(nova);
    fake_suporte::FalhaRota falha;
    falha.prefixo = "/agente/execucoes/" + std::to_string(perdida) + "/resultado";
    falha.vezes = 4;
    falha.status = 503;
    servidor.injetarFalha(falha);
    processarListada();
    EXPECT_EQ(corpos(perdida, "resultado").size(), 4u);
    Andamento proximo(raiz / "dados/andamento.json");
    const auto pendentes = proximo.interrompidos();
    ASSERT_EQ(pendentes.size(), 1u);
    EXPECT_EQ(pendentes[0].first, "x" + std::to_string(perdida));
}

// Two readers of a payload that names a key twice could take different values (this one took
// the last): signed as it is, it is refused whatever the kind of item.
TEST_F(Tarefas, PayloadAssinadoComChaveRepetidaERecusado) {
    const std::string outro = "{\"equipamento_id\":" + std::to_string(pc.id + 1000) + ",";
    auto repetir = [&](std::string& payload, std::string& assinatura) {
        // Adds a second equipamento_id naming another machine before the original fields and signs
        // again, so the signature is valid and only the repeated key can cause the refusal.
        payload = outro + payload.substr(1);
        assinatura = servidor.assinar(payload);
    };
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = pc.id;
    nova.conteudo = "echo rodou";
    const std::int64_t tarefa = servidor.enfileirarTarefa(nova);
    const std::int64_t mensagem = servidor.enfileirarMensagem({pc.id, "aviso", {{"titulo", "t"}, {"texto", "x"}}});
    const std::int64_t plano = servidor.enfileirarPlano(
        pc.id, servidor.criarPlugin(R"({"nome": "P", "definicao": {"passos": [{"nome": "Um", "script": "true"}]}})"));
    RespostaHeartbeat r = entregar();
    ASSERT_EQ(r.Tarefas.size(), 1u);
    ASSERT_EQ(r.Mensagens.size(), 1u);
    ASSERT_EQ(r.Planos.size(), 1u);
    Tarefa& t = r.Tarefas[0];
    Mensagem& m = r.Mensagens[0];
    Plano& p = r.Planos[0];
    repetir(t.Payload, t.Assinatura);
    repetir(m.Payload, m.Assinatura);
    repetir(p.Payload, p.Assinatura);
    // Clearing the received requests lets the last check prove that a refusal posts nothing to the
    // server, neither a response nor a result.
    servidor.limparRecebidos();

    processar(t.ID, t.Conteudo, t.Payload, t.Assinatura, [](std::chrono::milliseconds) {});
    processarMensagem(m.ID, m.Payload, m.Assinatura);
    processarPlano(p.ID, p.Payload, p.Assinatura, p.Passos, [](std::chrono::milliseconds) {});

    const auto linhas = linhasLog();
    ASSERT_GE(linhas.size(), 3u);
    // Each kind writes its own refusal line: the task names the repeated key, while the message
    // and the plan give a generic invalid-content reason.
    EXPECT_EQ(std::vector<std::string>(linhas.end() - 3, linhas.end()),
              (std::vector<std::string>{
                  "tarefa " + std::to_string(tarefa) + R"( RECUSADA: payload inválido: chave repetida "equipamento_id")",
                  "mensagem " + std::to_string(mensagem) + " RECUSADA: conteúdo inválido",
                  "plano " + std::to_string(plano) + " RECUSADO: conteúdo inválido",
              }));
    EXPECT_TRUE(porta.caixas().empty());
    EXPECT_TRUE(servidor.recebidos().empty()) << servidor.recebidos()[0].caminho;
}

TEST_F(Tarefas, RecusadaNaoEnviaNada) {
    fake_suporte::NovaTarefa nova;
    nova.equipamentoId = pc.id;
    nova.conteudo = "echo ok";
    nova.requerAutorizacao = true;
    // With the digest fault injected, the task is refused as altered content before any box is
    // shown or any response or result is posted.
    servidor.injetarFalhaItem(fake_suporte::FalhaItem::Digest);
    const std::int64_t id = servidor.enfileirarTarefa(nova);
    servidor.limparRecebidos();
    processarListada();
    EXPECT_EQ(linhasLog().back(), "tarefa " + std::to_string(id) + " RECUSADA: conteúdo alterado");
    EXPECT_TRUE(porta.caixas().empty());
    EXPECT_TRUE(recebidos("POST", "/agente/execucoes/" + std::to_string(id) + "/resposta").empty());
    EXPECT_TRUE(recebidos("POST", "/agente/execucoes/" + std::to_string(id) + "/resultado").empty());
}

}  // namespace
