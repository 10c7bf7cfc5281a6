#include "Platform/runtime/Date.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace rt {

namespace {

using namespace std::chrono;

using Micros = duration<std::int64_t, std::micro>;

bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[at + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

} // namespace

WallTime referenceDate() {
    return WallTime(duration_cast<WallTime::duration>(sys_days(year(2001) / January / 1).time_since_epoch()));
}

double secondsSinceReferenceDate(WallTime date) {
    return duration<double>(date - referenceDate()).count();
}

WallTime dateFromSecondsSinceReferenceDate(double seconds) {
    if (std::isnan(seconds)) return referenceDate();
    // Keep well inside what system_clock's nanosecond count can hold around the reference date.
    constexpr double limit = 9.0e9;
    double clamped = std::fmax(-limit, std::fmin(limit, seconds));
    auto micros = Micros(static_cast<std::int64_t>(std::llround(clamped * 1e6)));
    return referenceDate() + duration_cast<WallTime::duration>(micros);
}

std::string formatISO8601(WallTime date) {
    auto millis = floor<std::chrono::milliseconds>(date);
    auto day = floor<days>(millis);
    year_month_day ymd(day);
    hh_mm_ss time(millis - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::optional<WallTime> parseISO8601(std::string_view text) {
    std::size_t at = 0;
    int y, mo, d, h, mi, s;
    if (!readDigits(text, at, 4, y) || !expect(text, at, '-') || !readDigits(text, at, 2, mo) ||
        !expect(text, at, '-') || !readDigits(text, at, 2, d) || !expect(text, at, 'T') ||
        !readDigits(text, at, 2, h) || !expect(text, at, ':') || !readDigits(text, at, 2, mi) ||
        !expect(text, at, ':') || !readDigits(text, at, 2, s))
        return std::nullopt;
    year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;

    Micros fraction{0};
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        std::int64_t micros = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            if (digits < 6) micros = micros * 10 + (text[at] - '0');
            ++digits;
            ++at;
        }
        if (digits == 0) return std::nullopt;
        for (std::size_t i = digits; i < 6; ++i)
            micros *= 10;
        fraction = Micros(micros);
    }

    minutes offset{0};
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int oh, om;
        if (!readDigits(text, at, 2, oh) || !expect(text, at, ':') || !readDigits(text, at, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offset = minutes(sign * (oh * 60 + om));
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    auto local = sys_days(ymd) + hours(h) + minutes(mi) + std::chrono::seconds(s) + fraction;
    return WallTime(duration_cast<WallTime::duration>((local - offset).time_since_epoch()));
}

} // namespace rt
