#pragma once
// TEMPORARY timing probes: removed before commit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
namespace pelmora::probe {
struct Table {
    std::mutex m;
    std::chrono::steady_clock::time_point t0;
    std::map<std::string, std::pair<double, long>> rows;
    ~Table()
    {
        std::multimap<double, std::string> byTime;
        for (auto& [k, v] : rows)
            byTime.emplace(v.first / v.second, k + " n=" + std::to_string(v.second));
        for (auto& [t, k] : byTime)
            std::fprintf(stderr, "%9.1f us  %s\n", t, k.c_str());
    }
};
inline Table& table()
{
    static Table t;
    return t;
}
inline void start()
{
    std::lock_guard g(table().m);
    table().t0 = std::chrono::steady_clock::now();
}
inline void at(const char* label)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard g(table().m);
    auto& row = table().rows[label];
    row.first += std::chrono::duration<double, std::micro>(now - table().t0).count();
    row.second += 1;
}
}
