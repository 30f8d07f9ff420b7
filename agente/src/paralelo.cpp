/*
 * Runs work on a detached thread, logging and dropping it when no thread can start, and sleeps for
 * waits.
 */
#include "paralelo.h"

#include "log.h"

#include <system_error>
#include <thread>

void emTarefaPropria(std::function<void()> trabalho) {
    try {
        std::thread(std::move(trabalho)).detach();
    } catch (const std::system_error& e) {
        logarf("não foi possível iniciar uma tarefa: %s", e.what());
    }
}

void dormir(std::chrono::milliseconds tempo) { std::this_thread::sleep_for(tempo); }
