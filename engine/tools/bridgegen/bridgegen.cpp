// Writes the application's engine API object and the engine's export skeletons from the one
// function table, so that both sides of the boundary can never disagree.
//
//   bridgegen <functions.tbl> <source root>           rewrite the generated files
//   bridgegen <functions.tbl> <source root> --check   exit 1 when a generated file is stale

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Arg {
    std::string name;
    std::string kind;
    std::string always; // empty: a parameter of the method
    bool hasAlways = false;
};

struct Function {
    std::string family;
    std::string name;
    std::string method;
    std::string call; // async, sync, stream
    std::string result;
    std::vector<Arg> args;
};

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

const std::map<std::string, std::string> kAppArgType = {
    {"text", "const QString&"},         {"opt_text", "const std::optional<QString>&"},
    {"text_list", "const QStringList&"}, {"uuid", "const QUuid&"},
    {"i32_list", "const QList<int>&"},  {"bool", "bool"},
    {"i32", "int"},                      {"u32", "quint32"},
    {"u64", "quint64"},                  {"usize", "quint64"},
};

const std::map<std::string, std::string> kNativeArgType = {
    {"text", "wire_uint_8_list*"}, {"opt_text", "wire_uint_8_list*"}, {"text_list", "wire_StringList*"},
    {"uuid", "wire_uint_8_list*"}, {"i32_list", "wire_int_32_list*"},  {"bool", "bool"},
    {"i32", "int32_t"},            {"u32", "uint32_t"},                {"u64", "uint64_t"},
    {"usize", "uintptr_t"},
};

const std::map<std::string, std::string> kEngineArgType = {
    {"text", "std::string"},      {"opt_text", "std::optional<std::string>"},
    {"text_list", "std::vector<std::string>"}, {"uuid", "dz::Uuid"},
    {"i32_list", "std::vector<int32_t>"},      {"bool", "bool"},
    {"i32", "int32_t"},           {"u32", "uint32_t"},
    {"u64", "uint64_t"},          {"usize", "uintptr_t"},
};

// The Arguments member that takes a record of each kind.
const std::map<std::string, std::string> kEngineTake = {
    {"text", "text"}, {"opt_text", "optText"}, {"text_list", "textList"}, {"uuid", "uuid"}, {"i32_list", "i32List"},
};

const std::map<std::string, std::string> kAppResultType = {
    {"nothing", "void"},
    {"text", "QString"},
    {"opt_text", "std::optional<QString>"},
    {"text_list", "QStringList"},
    {"bool", "bool"},
    {"opt_bool", "std::optional<bool>"},
    {"i32", "int"},
    {"opt_i32", "std::optional<int>"},
    {"i64", "qint64"},
    {"f64", "double"},
    {"usize", "quint64"},
    {"opt_i32_list", "std::optional<QList<int>>"},
    {"opt_cursor_shape", "std::optional<CursorShape>"},
    {"event_to_ui", "EventToUI"},
};

const std::map<std::string, std::string> kDecoder = {
    {"nothing", "decode::nothing"},
    {"text", "decode::text"},
    {"opt_text", "decode::optText"},
    {"text_list", "decode::textList"},
    {"bool", "decode::boolean"},
    {"opt_bool", "decode::optBoolean"},
    {"i32", "decode::i32"},
    {"opt_i32", "decode::optI32"},
    {"i64", "decode::i64"},
    {"f64", "decode::f64"},
    {"usize", "decode::usize"},
    {"opt_i32_list", "decode::optI32List"},
    {"opt_cursor_shape", "decodeOptCursorShape"},
    {"event_to_ui", "decodeEventToUI"},
};

const std::map<std::string, std::string> kEncoder = {
    {"text", "apiText"}, {"opt_text", "apiOptText"}, {"text_list", "apiTextList"},
    {"uuid", "apiUuid"}, {"i32_list", "apiI32List"},
};

template <typename Map>
const std::string& lookupKind(const Map& m, const std::string& kind, const std::string& where)
{
    const auto it = m.find(kind);
    if (it == m.end()) {
        throw std::runtime_error(where + ": kind '" + kind + "' is not allowed here");
    }
    return it->second;
}

std::vector<Function> readTable(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<Function> out;
    std::map<std::string, int> seen;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        const auto cols = split(t, '|');
        const std::string where = path + ":" + std::to_string(lineNo);
        if (cols.size() != 6) {
            throw std::runtime_error(where + ": expected 6 columns");
        }
        Function f;
        f.family = trim(cols[0]);
        f.name = trim(cols[1]);
        f.method = trim(cols[2]);
        f.call = trim(cols[3]);
        f.result = trim(cols[4]);
        if (f.call != "async" && f.call != "sync" && f.call != "stream") {
            throw std::runtime_error(where + ": unknown call kind " + f.call);
        }
        lookupKind(kAppResultType, f.result, where);
        if (f.call == "stream" && f.result != "text" && f.result != "event_to_ui") {
            throw std::runtime_error(where + ": streams carry text or session events");
        }
        std::istringstream args(trim(cols[5]));
        std::string tok;
        while (args >> tok) {
            Arg a;
            const auto colon = tok.find(':');
            if (colon == std::string::npos) {
                throw std::runtime_error(where + ": argument without kind: " + tok);
            }
            a.name = tok.substr(0, colon);
            std::string rest = tok.substr(colon + 1);
            const auto eq = rest.find('=');
            if (eq != std::string::npos) {
                a.always = rest.substr(eq + 1);
                a.hasAlways = true;
                rest = rest.substr(0, eq);
            }
            a.kind = rest;
            lookupKind(kAppArgType, a.kind, where);
            f.args.push_back(a);
        }
        if (seen.count(f.name)) {
            throw std::runtime_error(where + ": " + f.name + " listed twice");
        }
        seen[f.name] = lineNo;
        out.push_back(f);
    }
    return out;
}

std::string appParams(const Function& f)
{
    std::string s;
    for (const auto& a : f.args) {
        if (a.hasAlways) {
            continue;
        }
        if (!s.empty()) {
            s += ", ";
        }
        s += kAppArgType.at(a.kind) + " " + a.name;
    }
    return s;
}

std::string appReturnType(const Function& f)
{
    const std::string& t = kAppResultType.at(f.result);
    if (f.call == "async") {
        return "QCoro::Task<" + t + ">";
    }
    if (f.call == "stream") {
        return "QCoro::AsyncGenerator<" + t + ">";
    }
    return t;
}

std::string nativeSignature(const Function& f)
{
    std::string s = f.call == "sync" ? "WireSyncReturn* (*)(" : "void (*)(";
    bool first = true;
    if (f.call != "sync") {
        s += "int64_t";
        first = false;
    }
    for (const auto& a : f.args) {
        if (!first) {
            s += ", ";
        }
        first = false;
        s += kNativeArgType.at(a.kind);
    }
    return s + ")";
}

// The constant of an "always" argument as an application value.
std::string alwaysValue(const Arg& a)
{
    if (a.kind == "text") {
        return "QStringLiteral(" + a.always + ")";
    }
    if (a.kind == "bool") {
        return a.always;
    }
    if (a.kind == "u64" || a.kind == "usize") {
        return "quint64(" + a.always + ")";
    }
    if (a.kind == "i32") {
        return "int(" + a.always + ")";
    }
    throw std::runtime_error("no constant form for kind " + a.kind);
}

std::string encodedArg(const Arg& a)
{
    const std::string value = a.hasAlways ? alwaysValue(a) : a.name;
    const auto enc = kEncoder.find(a.kind);
    if (enc != kEncoder.end()) {
        return "m_platform." + enc->second + "(" + value + ")";
    }
    if (a.kind == "usize") {
        return "static_cast<uintptr_t>(" + value + ")";
    }
    if (a.kind == "i32") {
        return "static_cast<int32_t>(" + value + ")";
    }
    if (a.kind == "u32") {
        return "static_cast<uint32_t>(" + value + ")";
    }
    if (a.kind == "u64") {
        return "static_cast<uint64_t>(" + value + ")";
    }
    return value;
}

const char* kHeaderNote = "// Generated by bridgegen from engine/api/functions.tbl. Do not edit: change the table and\n"
                          "// build the target regen_bridge.\n";

std::string genAppHeader(const std::vector<Function>& fns)
{
    std::ostringstream o;
    o << kHeaderNote;
    o << R"(#pragma once

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/talvoren_platform.h"

namespace talvoren {

// The engine API object: one method per engine function.
class TalvorenImpl final {
public:
    explicit TalvorenImpl(std::unique_ptr<TalvorenPlatform> platform);
    ~TalvorenImpl();
    TalvorenImpl(const TalvorenImpl&) = delete;
    TalvorenImpl& operator=(const TalvorenImpl&) = delete;

    TalvorenPlatform& platform() { return *m_platformOwner; }

)";
    std::string family;
    for (const auto& f : fns) {
        if (f.family != family) {
            family = f.family;
            o << "    // " << family << "\n";
        }
        o << "    " << appReturnType(f) << " " << f.method << "(" << appParams(f) << ");\n";
    }
    o << R"(
private:
    std::unique_ptr<TalvorenPlatform> m_platformOwner;
    TalvorenPlatform& m_platform;
};

} // namespace talvoren
)";
    return o.str();
}

std::string genAppSource(const std::vector<Function>& fns)
{
    std::ostringstream o;
    o << kHeaderNote;
    o << R"(#include "generated_bridge/talvoren_impl.h"

#include "generated_bridge/decoders.h"

namespace talvoren {

TalvorenImpl::TalvorenImpl(std::unique_ptr<TalvorenPlatform> platform)
    : m_platformOwner(std::move(platform))
    , m_platform(*m_platformOwner)
{
}

TalvorenImpl::~TalvorenImpl() = default;
)";
    for (const auto& f : fns) {
        o << "\n" << appReturnType(f) << " TalvorenImpl::" << f.method << "(" << appParams(f) << ")\n{\n";
        o << "    static const CallDescription kDesc{\"" << f.name << "\", {";
        for (size_t i = 0; i < f.args.size(); ++i) {
            o << (i ? ", " : "") << "\"" << f.args[i].name << "\"";
        }
        o << "}};\n";
        o << "    using Native = " << nativeSignature(f) << ";\n";
        const std::string decoder = kDecoder.at(f.result);
        const std::string type = kAppResultType.at(f.result);
        std::string encodeBlock;
        std::string callArgs;
        for (size_t i = 0; i < f.args.size(); ++i) {
            encodeBlock += "    auto a" + std::to_string(i) + " = " + encodedArg(f.args[i]) + ";\n";
            callArgs += ", a" + std::to_string(i);
        }
        std::string captures;
        for (size_t i = 0; i < f.args.size(); ++i) {
            captures += ", a" + std::to_string(i);
        }
        if (f.call == "sync") {
            o << "    return m_platform.executeSync<" << type << ">(kDesc, [&]() -> WireSyncReturn* {\n";
            o << "        const auto fn = m_platform.wire().resolve<Native>(\"wire_" << f.name << "\");\n";
            for (size_t i = 0; i < f.args.size(); ++i) {
                o << "        auto a" << i << " = " << encodedArg(f.args[i]) << ";\n";
            }
            std::string plain = callArgs.empty() ? "" : callArgs.substr(2);
            o << "        return fn(" << plain << ");\n";
            o << "    }, " << decoder << ");\n";
        } else if (f.call == "async") {
            o << "    const auto fn = m_platform.wire().resolve<Native>(\"wire_" << f.name << "\");\n";
            o << encodeBlock;
            o << "    return m_platform.executeNormal<" << type << ">(kDesc, [fn" << captures
              << "](int64_t port) { fn(port" << callArgs << "); }, " << decoder << ");\n";
        } else {
            o << "    Native fn = nullptr;\n";
            o << "    try {\n";
            o << "        fn = m_platform.wire().resolve<Native>(\"wire_" << f.name << "\");\n";
            o << "    } catch (...) {\n";
            o << "        return m_platform.failedStream<" << type << ">(std::current_exception());\n";
            o << "    }\n";
            o << encodeBlock;
            o << "    return m_platform.executeStream<" << type << ">(kDesc, [fn" << captures
              << "](int64_t port) { fn(port" << callArgs << "); }, " << decoder << ");\n";
        }
        o << "}\n";
    }
    o << "\n} // namespace talvoren\n";
    return o.str();
}

std::string engineParams(const Function& f)
{
    std::string s;
    for (const auto& a : f.args) {
        s += ", " + kEngineArgType.at(a.kind);
    }
    return s;
}

std::string genEngineTable(const std::vector<Function>& fns)
{
    std::ostringstream o;
    o << kHeaderNote;
    o << R"(#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.h"
#include "core/uuid.h"

namespace dz {

// One slot per engine function; an empty slot answers "not implemented".
struct HandlerTable {
)";
    std::string family;
    for (const auto& f : fns) {
        if (f.family != family) {
            family = f.family;
            o << "    // " << family << "\n";
        }
        const std::string params = engineParams(f);
        if (f.call == "sync") {
            o << "    SyncResult (*" << f.name << ")(" << (params.empty() ? "" : params.substr(2)) << ") = nullptr;\n";
        } else if (f.call == "async") {
            o << "    void (*" << f.name << ")(Reply" << params << ") = nullptr;\n";
        } else {
            o << "    void (*" << f.name << ")(Stream" << params << ") = nullptr;\n";
        }
    }
    o << R"(};

// The table the exports dispatch through; filled once when the library loads.
HandlerTable& handlers();

// Every engine function's name, in table order.
const std::vector<const char*>& functionNames();

} // namespace dz
)";
    return o.str();
}

std::string genEngineExports(const std::vector<Function>& fns)
{
    std::ostringstream o;
    o << kHeaderNote;
    o << R"(#include "dazavozovaz/engine_abi.h"
#include "generated/handler_table.h"
#include "core/dispatch.h"
#include "core/wire_records.h"

namespace dz {

const std::vector<const char*>& functionNames()
{
    static const std::vector<const char*> names = {
)";
    for (const auto& f : fns) {
        o << "        \"" << f.name << "\",\n";
    }
    o << R"(    };
    return names;
}

} // namespace dz

extern "C" {
)";
    for (const auto& f : fns) {
        o << "\nDZ_EXPORT " << (f.call == "sync" ? "WireSyncReturn*" : "void") << " wire_" << f.name << "(";
        bool first = true;
        if (f.call != "sync") {
            o << "int64_t port_";
            first = false;
        }
        for (const auto& a : f.args) {
            o << (first ? "" : ", ") << kNativeArgType.at(a.kind) << " " << a.name;
            first = false;
        }
        o << ")\n{\n";
        // The records are taken inside the run, so a bad one fails the call instead of
        // throwing across the C boundary. Asynchronous and stream calls own their values, so a
        // held call can run later.
        bool takesRecords = false;
        std::string takes;
        std::string captures;
        std::string passArgs;
        for (const auto& a : f.args) {
            const auto take = kEngineTake.find(a.kind);
            if (take != kEngineTake.end()) {
                takes += "        auto " + a.name + "_ = args_." + take->second + "(" + a.name + ", \"" + a.name + "\");\n";
                takesRecords = true;
            } else {
                takes += "        auto " + a.name + "_ = " + a.name + ";\n";
            }
            captures += (captures.empty() ? "" : ", ") + a.name + "_ = std::move(" + a.name + "_)";
            passArgs += ", std::move(" + a.name + "_)";
        }
        const std::string plainArgs = passArgs.empty() ? "" : passArgs.substr(2);
        const std::string present = "dz::handlers()." + f.name + " != nullptr";
        const std::string takeParam = takesRecords ? "dz::wire::Arguments& args_" : "dz::wire::Arguments&";
        if (f.call == "sync") {
            o << "    return dz::runSync(\"" << f.name << "\", " << present << ", [&](" << takeParam << ") -> dz::SyncCall {\n"
              << takes << "        return [" << captures << "]() mutable { return dz::handlers()." << f.name << "("
              << plainArgs << "); };\n";
        } else if (f.call == "async") {
            o << "    dz::runAsync(port_, \"" << f.name << "\", " << present << ", [&](" << takeParam << ") -> dz::AsyncCall {\n"
              << takes << "        return [" << captures << "](dz::Reply r) mutable { dz::handlers()." << f.name
              << "(std::move(r)" << passArgs << "); };\n";
        } else {
            o << "    dz::runStream(port_, \"" << f.name << "\", " << present << ", [&](" << takeParam << ") -> dz::StreamCall {\n"
              << takes << "        return [" << captures << "](dz::Stream s) mutable { dz::handlers()." << f.name
              << "(std::move(s)" << passArgs << "); };\n";
        }
        o << "    });\n";
        o << "}\n";
    }
    o << "\n} // extern \"C\"\n";
    return o.str();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: bridgegen <functions.tbl> <source root> [--check]\n";
        return 2;
    }
    const std::string table = argv[1];
    const std::string root = argv[2];
    const bool check = argc > 3 && std::string(argv[3]) == "--check";
    try {
        const auto fns = readTable(table);
        const std::vector<std::pair<std::string, std::string>> outputs = {
            {root + "/tecnico/src/generated_bridge/talvoren_impl.h", genAppHeader(fns)},
            {root + "/tecnico/src/generated_bridge/talvoren_impl.cpp", genAppSource(fns)},
            {root + "/engine/src/generated/handler_table.h", genEngineTable(fns)},
            {root + "/engine/src/generated/exports.cpp", genEngineExports(fns)},
        };
        int stale = 0;
        for (const auto& [path, text] : outputs) {
            if (readFile(path) == text) {
                continue;
            }
            if (check) {
                std::cerr << "stale generated file: " << path << " (build the target regen_bridge)\n";
                ++stale;
                continue;
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) {
                throw std::runtime_error("cannot write " + path);
            }
            std::cout << "wrote " << path << "\n";
        }
        if (check) {
            std::cout << fns.size() << " engine functions; " << (stale ? "stale" : "generated files are current") << "\n";
        }
        return stale ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "bridgegen: " << e.what() << "\n";
        return 2;
    }
}
