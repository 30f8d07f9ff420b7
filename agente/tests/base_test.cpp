#include "argv_windows.h"
#include "caminho.h"
#include "config.h"
#include "formato.h"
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
