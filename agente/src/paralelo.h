#pragma once

// Where the agent's concurrent work runs and how it waits; tests swap both for their own.

#include <chrono>
#include <functional>

// Starts work that is not waited for.
using Iniciador = std::function<void(std::function<void()>)>;
// Waits the given time.
using Espera = std::function<void(std::chrono::milliseconds)>;

// A thread of its own, detached. When no thread can be started the failure is logged and the
// work is dropped: the caller (the heartbeat loop) must go on.
void emTarefaPropria(std::function<void()> trabalho);

// Sleeps.
void dormir(std::chrono::milliseconds tempo);
