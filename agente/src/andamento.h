#pragma once

// Items whose run has started and whose outcome the server has not taken yet. The replay memory
// keeps an item from running twice; this keeps one from being lost when the agent stops mid-run:
// what an earlier process left here is reported once as failed at the next start, never run again.


#include <map>
#include <mutex>
#include <string>
#include <vector>

// What an interrupted item is reported with.
inline constexpr const char* textoInterrompido = "execução interrompida: o agente parou antes de relatar o resultado";

// By key ("x" task, "p" plan, then the id), with the UTC time its run started, in a private file
// in the data folder, written whole (temporary file, then rename) at every change. Every method is
// safe from any thread.
class Andamento final {
public:
    // Reads the file: its keys are the interrupted ones.
    explicit Andamento(std::string arquivo);

    // Records a run of this process that starts now. A failed write is logged.
    void iniciar(const std::string& chave);
    // Forgets the key: the server has the outcome, or refused it for good.
    void concluir(const std::string& chave);
    // The keys an earlier process left, each with its start time, not yet concluded.
    std::vector<std::pair<std::string, std::string>> interrompidos();

private:
    void gravar();

    std::mutex trava_;
    std::string arquivo_;
    std::map<std::string, std::string> chaves_;  // key -> start time, RFC 3339 UTC
    std::map<std::string, std::string> anteriores_;
};

// The process's record, "andamento.json" in the data folder, made at first use; a test can
// install another (nullptr puts the process's back).
Andamento& andamento();
void instalarAndamento(Andamento* registro);

// A run recorded for its whole scope: concluded when the scope ends, unless `manter` was called
// because the outcome did not reach the server (the next start then reports it as failed).
class EmAndamento final {
public:
    explicit EmAndamento(std::string chave);
    ~EmAndamento();
    EmAndamento(const EmAndamento&) = delete;
    EmAndamento& operator=(const EmAndamento&) = delete;
    void manter() { manter_ = true; }

private:
    std::string chave_;
    bool manter_ = false;
};

// Whether a POST that ended with this status leaves the server with its final word: accepted, or
// refused with a status that no retry changes.
bool entregueOuRecusado(int status);

// Reports each interrupted item once as failed (task result -1, plan end, both with
// textoInterrompido) and forgets it when the server takes or refuses the report; one that did not
// reach the server stays for the next call. Called by the heartbeat loop before each heartbeat.
void relatarInterrompidos();
