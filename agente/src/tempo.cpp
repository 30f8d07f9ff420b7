/*
 * Parses and formats RFC 3339 timestamps for Instante, which counts nanoseconds since 1970.
 * lerRfc3339 moves a Leitor cursor through the text field by field, checks the calendar values,
 * subtracts the offset and clamps the result through emInstante. rfc3339Utc and rfc3339Local both
 * build their date and time with dataHora; the local form works out its offset by comparing the
 * local fields with the given time.
 */
#include "tempo.h"

#include "so.h"

#include <cstdio>

namespace {

// Nanoseconds since 1970 run out in 2262: later (and much earlier) times are kept as the ends.
constexpr std::chrono::seconds limiteSegundos =
    std::chrono::duration_cast<std::chrono::seconds>(Instante::max().time_since_epoch()) - std::chrono::seconds(1);

class Leitor final {
public:
    explicit Leitor(std::string_view t) : t_(t) {}

    // Exactly n ASCII digits; the position moves only on success, though valor may be partly
    // written on failure.
    bool digitos(std::size_t n, int& valor) {
        // Written as size minus position so nothing can overflow, since the position never passes
        // the end.
        if (t_.size() - pos_ < n) return false;
        valor = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = t_[pos_ + i];
            if (c < '0' || c > '9') return false;
            valor = valor * 10 + (c - '0');
        }
        pos_ += n;
        return true;
    }
    // Takes `a`, or also `b` when one is given: letra('T', 't') accepts either case, while the
    // '\0' default allows only one letter.
    bool letra(char a, char b = '\0') {
        if (pos_ >= t_.size() || (t_[pos_] != a && (b == '\0' || t_[pos_] != b))) return false;
        ++pos_;
        return true;
    }
    // Gives '\0' at the end, which matches none of the letters looked for.
    char olhar() const { return pos_ < t_.size() ? t_[pos_] : '\0'; }
    bool fim() const { return pos_ == t_.size(); }
    // A fraction's digits as nanoseconds; digits past the ninth only have to be digits.
    bool fracao(std::chrono::nanoseconds& ns) {
        // Each digit weighs a tenth of the one before: ".5" gives 500000000 ns, and in
        // ".123456789123" only the first nine digits count.
        std::int64_t valor = 0, escala = 1'000'000'000;
        const std::size_t inicio = pos_;
        while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') {
            if (escala > 1) {
                escala /= 10;
                valor += (t_[pos_] - '0') * escala;
            }
            ++pos_;
        }
        ns = std::chrono::nanoseconds(valor);
        // A dot followed by no digits is refused.
        return pos_ > inicio;
    }

private:
    std::string_view t_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<Instante> lerRfc3339(std::string_view texto) {
    using namespace std::chrono;
    Leitor l(texto);
    int ano, mes, dia, hora, minuto, segundo;
    if (!l.digitos(4, ano) || !l.letra('-') || !l.digitos(2, mes) || !l.letra('-') || !l.digitos(2, dia) ||
        !l.letra('T', 't') || !l.digitos(2, hora) || !l.letra(':') || !l.digitos(2, minuto) || !l.letra(':') ||
        !l.digitos(2, segundo)) {
        return std::nullopt;
    }
    nanoseconds fracao{0};
    // A fraction is read only after a dot; "…:00.Z" is refused.
    if (l.letra('.') && !l.fracao(fracao)) return std::nullopt;

    minutes deslocamento{0};
    if (!l.letra('Z', 'z')) {
        // Looked at before letra consumes it, so the sign is still known afterwards.
        const char sinal = l.olhar();
        int oh, om;
        if (!l.letra('+', '-') || !l.digitos(2, oh) || !l.letra(':') || !l.digitos(2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        deslocamento = hours(oh) + minutes(om);
        // "-03:00" gives -180 minutes; subtracting it below turns a local 12:00 into 15:00 UTC.
        if (sinal == '-') deslocamento = -deslocamento;
    }
    if (!l.fim()) return std::nullopt;

    const year_month_day data{year(ano), month(static_cast<unsigned>(mes)), day(static_cast<unsigned>(dia))};
    // ok() refuses month 0 or 13, the 31st of a 30-day month and 29 February outside leap years; a
    // leap second 60 is refused too.
    if (!data.ok() || hora > 23 || minuto > 59 || segundo > 59) return std::nullopt;
    const seconds total = sys_days(data).time_since_epoch() + hours(hora) + minutes(minuto) + seconds(segundo) -
                          deslocamento;
    // The fraction is added only inside the range, so a clamped end comes back exactly as max or
    // min.
    return emInstante(total) + (total < limiteSegundos && total > -limiteSegundos ? fracao : nanoseconds(0));
}

Instante emInstante(std::chrono::seconds desde1970) {
    // A value exactly at limiteSegundos already counts as out of range.
    if (desde1970 >= limiteSegundos) return Instante::max();
    if (desde1970 <= -limiteSegundos) return Instante::min();
    return Instante(desde1970);
}

namespace {

// segundosDoDia lies from 0 to 86399: 3725 gives "01:02:05".
std::string dataHora(int ano, unsigned mes, unsigned dia, long long segundosDoDia) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", ano, mes, dia, segundosDoDia / 3600,
                  segundosDoDia / 60 % 60, segundosDoDia % 60);
    return buf;
}

}  // namespace

std::string rfc3339Utc(Instante t) {
    using namespace std::chrono;
    // floor rounds times before 1970 down, so s - dias is never negative.
    const auto s = floor<seconds>(t);
    const auto dias = floor<days>(s);
    const year_month_day d(dias);
    return dataHora(static_cast<int>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                    (s - dias).count()) +
           "Z";
}

std::string rfc3339Local(std::time_t t) {
    using namespace std::chrono;
    const std::tm l = so::horaLocal(t);
    const year_month_day d{year(l.tm_year + 1900), month(static_cast<unsigned>(l.tm_mon + 1)),
                           day(static_cast<unsigned>(l.tm_mday))};
    const long long doDia = l.tm_hour * 3600LL + l.tm_min * 60LL + l.tm_sec;
    // The offset is what the local fields are ahead of UTC, whole minutes.
    const long long localDesde1970 = sys_days(d).time_since_epoch() / seconds(1) + doDia;
    // Local fields two hours ahead of t give +120 minutes, which is written as "+02:00".
    const long long desvio = (localDesde1970 - static_cast<long long>(t)) / 60;
    const long long absoluto = desvio < 0 ? -desvio : desvio;
    char sufixo[48];
    // The sign is written apart from the absolute value, so -30 minutes shows as "-00:30" and not
    // "+00:-30".
    std::snprintf(sufixo, sizeof sufixo, "%c%02lld:%02lld", desvio < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
    return dataHora(l.tm_year + 1900, static_cast<unsigned>(l.tm_mon + 1), static_cast<unsigned>(l.tm_mday), doDia) +
           sufixo;
}
