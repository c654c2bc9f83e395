// The same work done two ways, each way a benchmark of its own timed by hand, every run
// recorded; at the end a table sets the two side by side: the median and the best of the runs,
// in ms, and the second way's median over the first's.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TSideBySide {
public:
    // The two ways' names, as the benchmarks' last part and the table's columns.
    TSideBySide(std::string first, std::string second) : Ways{std::move(first), std::move(second)} {}

    // The table's rows come in the order they are first named here, by Register or Record.
    void Row(const std::string& row)
    {
        if (std::find(Rows.begin(), Rows.end(), row) == Rows.end())
            Rows.push_back(row);
    }
    // A run of `row` done the given way; in ms.
    void Record(const std::string& row, const std::string& way, double ms)
    {
        Row(row);
        Times[row][way].push_back(ms);
    }
    // Text printed after the row's figures.
    void Note(const std::string& row, std::string text) { Notes[row] = std::move(text); }

    // Registers `row/way` for each way, in turn; Run returns the time of one run in ms, and is
    // told the way and the benchmark's state (for counters). Before each way's runs, Enter(way).
    void Register(const std::string& row, const std::function<double(const std::string& way, benchmark::State&)>& Run,
                  const std::function<void(const std::string& way)>& Enter = nullptr)
    {
        Row(row);
        for (const std::string& way : Ways)
            benchmark::RegisterBenchmark((row + "/" + way).c_str(), [=, this](benchmark::State& state) {
                if (Enter)
                    Enter(way);
                for (auto _ : state) {
                    const double ms = Run(way, state);
                    state.SetIterationTime(ms / 1000);
                    Record(row, way, ms);
                }
            })->UseManualTime()->Unit(benchmark::kMillisecond);
    }

    void Print(const char* title) const
    {
        std::printf("\n%-40s %25s %25s %10s\n", title, (Ways[0] + ": median / best").c_str(),
                    (Ways[1] + ": median / best").c_str(), (Ways[1] + "/" + Ways[0]).c_str());
        for (const std::string& row : Rows) {
            const auto found = Times.find(row);
            if (found == Times.end() || !found->second.count(Ways[0]) || !found->second.count(Ways[1]))
                continue;
            const auto& byWay = found->second;
            const std::vector<double>&a = byWay.at(Ways[0]), &b = byWay.at(Ways[1]);
            const double ratio = Median(b) / Median(a);
            const auto note = Notes.find(row);
            std::printf("%-40s %11.2f / %11.2f %11.2f / %11.2f %10.3f  %s%s%s\n", row.c_str(), Median(a), Best(a),
                        Median(b), Best(b), ratio,
                        ratio <= 1.05 ? (Ways[1] + " within 5% or faster").c_str()
                                      : (Ways[0] + " faster by more than 5%").c_str(),
                        note == Notes.end() ? "" : "; ", note == Notes.end() ? "" : note->second.c_str());
        }
    }

    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    static double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

    // How long job takes, in ms.
    static double Ms(const std::function<void()>& job)
    {
        const auto start = std::chrono::steady_clock::now();
        job();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    std::string Ways[2];
    std::vector<std::string> Rows;
    std::map<std::string, std::map<std::string, std::vector<double>>> Times;
    std::map<std::string, std::string> Notes;
};
