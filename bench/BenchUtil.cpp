#include "BenchUtil.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace benchutil {

double BestSeconds(const std::function<void()>& Fn, int Runs)
{
    Fn();
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        Fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

static double StatusKiB(const char* Key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(Key, 0) == 0) {
            std::istringstream s(line.substr(std::string(Key).size()));
            double kib = 0;
            s >> kib;
            return kib;
        }
    return 0;
}

double PeakRssMiB() { return StatusKiB("VmHWM:") / 1024.0; }
double RssMiB() { return StatusKiB("VmRSS:") / 1024.0; }

void ResetPeakRss()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

void PrintRow(const std::string& Name, double Seconds, double Reference, const std::string& ReferenceName)
{
    std::printf("%-48s %10.2f ms   %6.2fx %s\n", Name.c_str(), Seconds * 1e3, Seconds / Reference,
                ReferenceName.c_str());
}

}  // namespace benchutil
