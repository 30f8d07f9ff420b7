#include "argv_windows.h"
#include "caixa_casos.h"
#include "caminho.h"
#include "config.h"
#include "formato.h"
#include "json_campos.h"
#include "texto.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Formato, VerbosDasMensagens) {
    struct Caso {
        const char* nome;
        std::string obtido;
        const char* esperado;
    } casos[] = {
        {"texto e inteiro", formatar("tarefa %d: %s (técnico %s)", 42, "Limpeza", "Ana"),
         "tarefa 42: Limpeza (técnico Ana)"},
        {"flag em %v", formatar("aceito=%v por %q", true, "maria"), "aceito=true por \"maria\""},
        {"erro em %v e %w", formatar("x: %v / (%w)", Erro("falhou"), Erro("fundo")), "x: falhou / (fundo)"},
        {"inteiro de 64 bits", formatar("%d", std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808"},
        {"por cento literal", formatar("100%% %s", "ok"), "100% ok"},
        {"argumento faltando", formatar("%s e %d", "um"), "um e %!d(FALTANDO)"},
        {"verbo que não cabe", formatar("%d", "texto"), "%!d(TIPO)"},
        {"%q com escapes", formatar("%q", "a\"b\\c\nd\te\x01"), R"("a\"b\\c\nd\te\x01")"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.obtido, c.esperado);
    }
}

TEST(Formato, AspasMantemUtf8EEscapaBytesInvalidos) {
    struct Caso {
        const char* nome;
        std::string entrada;
        std::string esperado;
    } casos[] = {
        {"vazio", "", R"("")"},
        {"acentos ficam", "João Conceição", "\"João Conceição\""},
        {"emoji fica", "ok \xF0\x9F\x98\x80", "\"ok \xF0\x9F\x98\x80\""},
        {"DEL", "\x7F", R"("\x7F")"},
        {"byte solto", "a\xFFz", R"("a\xFFz")"},
        {"sequência cortada", "\xC3", R"("\xC3")"},
        {"forma longa recusada", "\xC0\xAF", R"("\xC0\xAF")"},
        {"controle C1", "\xC2\x85", R"("\u0085")"},
        {"zero", std::string("a\0b", 3), R"("a\x00b")"},
        {"CR", "x\r", R"("x\r")"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(aspas(c.entrada), c.esperado);
    }
}

TEST(Numero, SoNoveBytesSaoAgrupados) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {"12345678", "12345678"},
        {"123456789", "123 456 789"},
        {"1234567890", "1234567890"},
        {"", ""},
        {"abcdefghi", "abc def ghi"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(formatarNumero(c.entrada), c.esperado);
    }
}

TEST(Caminho, LimpezaPosix) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {"", "."},           {"/", "/"},         {"a//b/", "a/b"},         {"/a/./b/../c", "/a/c"},
        {"/../x", "/x"},     {"../../x", "../../x"}, {"a/../..", ".."},    {"./", "."},
        {"/tmp/ondaro/config.json", "/tmp/ondaro/config.json"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(limparCaminho(c.entrada, '/'), c.esperado);
    }
    EXPECT_EQ(juntarCaminho("/dados/", "publico", '/'), "/dados/publico");
    EXPECT_EQ(juntarCaminho("rel", "../x", '/'), "x");
}

TEST(Caminho, LimpezaWindows) {
    struct Caso {
        const char* entrada;
        const char* esperado;
    } casos[] = {
        {R"(C:\ProgramData\Ondaro)", R"(C:\ProgramData\Ondaro)"},
        {"C:/ProgramData//Ondaro/", R"(C:\ProgramData\Ondaro)"},
        {R"(C:\a\..\..\b)", R"(C:\b)"},
        {"C:", "C:."},
        {R"(\\srv\share\x\..\y)", R"(\\srv\share\y)"},
        {"/tmp/ondaro", R"(\tmp\ondaro)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(limparCaminho(c.entrada, '\\'), c.esperado);
    }
}

TEST(Caminho, Absoluto) {
    struct Caso {
        const char* caminho;
        char separador;
        bool absoluto;
    } casos[] = {
        {"/opt/Ondaro/Ondaro.exe", '/', true},
        {"Ondaro/Ondaro.exe", '/', false},
        {"", '/', false},
        {R"(C:\Program Files\Ondaro\Ondaro.exe)", '\\', true},
        {"C:/Program Files", '\\', true},
        {R"(C:Ondaro.exe)", '\\', false},
        {R"(\\srv\share\Ondaro.exe)", '\\', true},
        {R"(\Ondaro\Ondaro.exe)", '\\', false},
        {R"(Ondaro\Ondaro.exe)", '\\', false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        EXPECT_EQ(caminhoAbsoluto(c.caminho, c.separador), c.absoluto);
    }
}

TEST(Texto, AparaSoBrancosNasPontas) {
    EXPECT_EQ(aparar(" \t\r\n 123 456\n\r\n"), "123 456");
    EXPECT_EQ(aparar("\n \t"), "");
    EXPECT_EQ(aparar("x"), "x");
}

// A box breaks its lines where the shell does (line feed only); a log line and a value that is
// one line by nature break nowhere.
TEST(Texto, SoALinhaNovaQuebraALinha) {
    struct Caso {
        const char* nome;
        std::string entrada, visivel, numaLinha;
    } casos[] = {
        {"linha nova", "a\nb", "a\nb", "a␊b"},
        {"retorno de carro", "true\r# ; touch x", "true␍# ; touch x", "true␍# ; touch x"},
        {"CR LF", "a\r\nb", "a␍\nb", "a␍␊b"},
        {"separador de linha", "true\u2028# ; touch x", "true␤# ; touch x", "true␤# ; touch x"},
        {"separador de parágrafo", "a\u2029b", "a␤b", "a␤b"},
        {"NEL, VT e FF continuam marcados", "a\u0085b\vc\fd", "a\uFFFDb␋c␌d", "a\uFFFDb␋c␌d"},
        {"tabulação fica", "a\tb", "a\tb", "a\tb"},
        {"texto comum intacto", "Técnico: João – 100%", "Técnico: João – 100%", "Técnico: João – 100%"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(textoVisivel(c.entrada), c.visivel);
        EXPECT_EQ(umaLinha(c.entrada), c.numaLinha);
        EXPECT_EQ(textoVisivel(textoVisivel(c.entrada)), c.visivel) << "marks are shown as they are";
    }
}

// A box sets each line's direction by its first strong character; an invisible direction
// character in a line is shown, and every line the box gets starts left to right.
TEST(Texto, CadaLinhaDaCaixaDaEsquerdaParaDireita) {
    using teste::lrm;
    struct Caso {
        const char* nome;
        std::string entrada, visivel, naCaixa;
    } casos[] = {
        {"marca da direita para a esquerda", "<#\u200F#>rm x", "<#\uFFFD#>rm x", lrm + "<#\uFFFD#>rm x"},
        {"marca árabe", "\u061C# x", "\uFFFD# x", lrm + "\uFFFD# x"},
        {"marca da esquerda para a direita do texto", "\u200Ex", "\uFFFDx", lrm + "\uFFFDx"},
        {"sobreposições e isolamentos", "\u202Ea\u202Cb\u2067c\u2069", "\uFFFDa\uFFFDb\uFFFDc\uFFFD",
         lrm + "\uFFFDa\uFFFDb\uFFFDc\uFFFD"},
        {"letra hebraica primeiro, na ordem em que se lê", "שלום עולם # x", "שלום עולם # x", lrm + "שלום עולם # x"},
        {"cada linha", "a\nב\nc", "a\nב\nc", lrm + "a\n" + lrm + "ב\n" + lrm + "c"},
        {"linha vazia fica vazia", "a\n\nב", "a\n\nב", lrm + "a\n\n" + lrm + "ב"},
        {"linha nova no início e no fim", "\na\n", "\na\n", "\n" + lrm + "a\n"},
        {"só espaço é uma linha", " \n\t", " \n\t", lrm + " \n" + lrm + "\t"},
        {"CR não quebra a linha", "a\rב", "a␍ב", lrm + "a␍ב"},
        {"vazio", "", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(textoVisivel(c.entrada), c.visivel);
        EXPECT_EQ(umaLinha(c.entrada), umaLinha(c.visivel)) << "a one-line value shows them too";
        EXPECT_EQ(textoNaCaixa(c.entrada), c.naCaixa);
    }
}

// A box also breaks its lines at blank space and where a line is full: a one-line value shows a
// run of blanks as one mark and is cut to one line of the box.
TEST(Texto, UmaLinhaNaCaixa) {
    auto vezes = [](const std::string& s, std::size_t n) {
        std::string r;
        for (std::size_t i = 0; i < n; ++i) r += s;
        return r;
    };
    const std::string a65(65, 'a'), a70(70, 'a');
    struct Caso {
        const char* nome;
        std::string valor, mostrado;
        bool cortado;
    } casos[] = {
        {"um espaço fica", "Ana Souza", "Ana Souza", false},
        {"dois espaços são uma marca", "Ana  Souza", "Ana␣Souza", false},
        {"espaço, no-break e espaço", "a   b", "a␣b", false},
        {"duas tabulações", "a\t\tb", "a␣b", false},
        {"uma tabulação fica", "a\tb", "a\tb", false},
        {"uma no-break fica", "a b", "a b", false},
        {"espaços largos e ideográficos", "a 　b", "a␣b", false},
        {"espaços de largura zero", "a ​ ⁠﻿ b", "a␣b", false},
        {"nas pontas", "  a  ", "␣a␣", false},
        {"linha nova não é branco", "a\n\nb", "a␊␊b", false},
        {"linha nova entre espaços", "a \n b", "a ␊ b", false},
        {"exatamente uma linha", a70, a70, false},
        {"um caractere a mais", a70 + "b", a65 + "[...]", true},
        {"conta caracteres, não bytes", vezes("ç", 70), vezes("ç", 70), false},
        {"corta caracteres inteiros", vezes("\U0001F600", 71), vezes("\U0001F600", 65) + "[...]", true},
        {"espaços longos contam um", std::string(60, 'a') + std::string(1000, ' ') + "fim", std::string(60, 'a') + "␣fim",
         false},
        {"o corte conta o que se vê", std::string(68, 'a') + "  b", std::string(68, 'a') + "␣b", false},
        {"bytes inválidos", "\xFF\xFE", "\uFFFD\uFFFD", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(umaLinhaNaCaixa(c.valor), c.mostrado);
        EXPECT_EQ(cortadoNaCaixa(c.valor), c.cortado);
        EXPECT_EQ(textoVisivel(c.mostrado), c.mostrado) << "a box shows it as it is";
    }
}

TEST(Formato, TextosCortadosNoLimite) {
    const std::string longo(400, 'x');
    struct Caso {
        const char* nome;
        std::string obtido, esperado;
    } casos[] = {
        {"curto fica", formatarLista("a %s b", {"curto"}, 10), "a curto b"},
        {"no limite fica", formatarLista("%s", {std::string(10, 'y')}, 10), std::string(10, 'y')},
        {"além do limite", formatarLista("%s|", {longo}, 300), std::string(300, 'x') + "[...]|"},
        {"erro em %v", formatarLista("hb: %v", {Erro(longo)}, 5), "hb: xxxxx[...]"},
        {"%q fecha as aspas antes da marca", formatarLista("%q", {longo}, 3), "\"xxx\"[...]"},
        {"não parte um caractere", formatarLista("%s", {"aaç"}, 3), "aa[...]"},
        {"inteiros não são cortados", formatarLista("%d", {1234567}, 2), "1234567"},
        {"sem limite", formatar("%s", longo), longo},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(c.obtido, c.esperado);
    }
}

TEST(Json, ProfundidadeLimitadaEChavesRepetidas) {
    auto aninhado = [](std::size_t niveis) { return std::string(niveis, '[') + std::string(niveis, ']'); };
    std::string objetos;
    for (int i = 0; i < 65; ++i) objetos += R"({"a":)";
    objetos += "1" + std::string(65, '}');
    const std::string profundo = formatar("JSON aninhado além de %d níveis", json::limiteProfundidade);
    auto repetir = [](const std::string& pedaco, std::size_t vezes) {
        std::string t;
        for (std::size_t i = 0; i < vezes; ++i) t += pedaco;
        return t;
    };
    const std::size_t maximo = json::doServidor.valores;
    struct Caso {
        const char* nome;
        std::string texto;
        json::Limites limites;
        std::string erro;  // empty: read; "*": any error
    } casos[] = {
        {"64 níveis", aninhado(64), json::Limites{}, ""},
        {"65 níveis", aninhado(65), json::Limites{}, profundo},
        {"objetos também", objetos, json::Limites{}, profundo},
        {"10 MB de colchetes", std::string(10 << 20, '['), json::Limites{}, profundo},
        {"valores no limite de um servidor", "[" + repetir("0,", maximo - 2) + "0]", json::doServidor, ""},
        {"um valor além", "[" + repetir("0,", maximo - 1) + "0]", json::doServidor, formatar("JSON com mais de %d valores", maximo)},
        {"objetos vazios contam", "[" + repetir("{},", maximo - 1) + "{}]", json::doServidor,
         formatar("JSON com mais de %d valores", maximo)},
        {"um arquivo do agente não tem esse limite", "[" + repetir("0,", maximo * 2) + "0]", json::Limites{}, ""},
        {"chave repetida lida como sempre", R"({"a":1,"a":2})", json::Limites{}, ""},
        {"chave repetida num payload", R"({"equipamento_id":8,"x":1,"equipamento_id":7})", json::assinado,
         R"(chave repetida "equipamento_id")"},
        {"repetida num objeto de dentro", R"({"dados":{"t":"a","t":"b"}})", json::assinado,
         R"(chave repetida "t")"},
        {"a mesma chave em objetos diferentes", R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", json::assinado, ""},
        {"texto que não é JSON", "não é JSON", json::assinado, "*"},
        {"lixo depois do objeto", R"({"a":1} x)", json::Limites{}, "*"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        json::Json j = "antes";
        const Erro e = json::analisar(c.texto, j, c.limites);
        if (c.erro.empty()) {
            EXPECT_FALSE(e) << e.mensagem();
        } else {
            ASSERT_TRUE(static_cast<bool>(e));
            if (c.erro != "*") {
                EXPECT_EQ(e.mensagem(), c.erro);
            }
            EXPECT_LT(e.mensagem().size(), 300u);
            EXPECT_EQ(j, "antes") << "nothing read on error";
        }
    }
}

TEST(ArgvWindows, CadaArgumentoVoltaInteiro) {
    struct Caso {
        const char* nome;
        const char* arg;
        const char* esperado;
    } casos[] = {
        {"simples", "--get-id", "--get-id"},
        {"vazio", "", R"("")"},
        {"espaço", "minha senha", R"("minha senha")"},
        {"aspas", R"(a"b)", R"("a\"b")"},
        {"barras antes de aspas", R"(a\\"b)", R"("a\\\\\"b")"},
        {"barras no fim com espaço", R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {"barras no meio ficam", R"(C:\a\b)", R"(C:\a\b)"},
        {"senha com tudo", R"( "x\ y"\)", R"(" \"x\ y\"\\")"},
        {"tabulação", "a\tb", "\"a\tb\""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(citarArgumentoWindows(c.arg), c.esperado);
    }
    EXPECT_EQ(linhaComandoWindows(R"(C:\Program Files\Ondaro\Ondaro.exe)", {"--password", "a b\"c"}),
              R"("C:\Program Files\Ondaro\Ondaro.exe" --password "a b\"c")");
    EXPECT_EQ(linhaComandoWindows("rundll32.exe", {"url.dll,FileProtocolHandler", "https://x/?a=1&b=2"}),
              "rundll32.exe url.dll,FileProtocolHandler https://x/?a=1&b=2");
}

TEST(Marca, TrocadaInteiraEntreTarefas) {
    EXPECT_EQ(marca(), "Ondaro");
    const std::string longa(4096, 'M');
    std::thread escritor([&] {
        for (int i = 0; i < 2000; ++i) definirMarca(i % 2 ? longa : std::string("Ondaro"));
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string m = marca();
        ASSERT_TRUE(m == "Ondaro" || m == longa) << m.size();
    }
    escritor.join();
    definirMarca("Ondaro");
}

}  // namespace
