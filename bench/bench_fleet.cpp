// The fleet report at the size of a real fleet: 10,000 logs of about 20 KB,
// made from logs of real runs (each in a folder of its own notebook, its
// header's time varied), read by "tovilog fleet" in this process, against a
// bare read of the same files' bytes. Prints both times, their ratio, logs
// per second and the process's peak memory.
//   bench_fleet [SEED_FOLDER]
// SEED_FOLDER holds the real runs' logs, at any depth (default: the fleet
// that tovilog_outcomes_test leaves in the build tree).
#include <windows.h>
#include <psapi.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "LogCommands.h"
#include "LogFile.h"
#include "platform/Handles.h"

namespace
{
const int kLogs = 10000;
const size_t kLogBytes = 20 * 1024;
const wchar_t kDefaultSeeds[] = L"..\\fleet-report\\notebooks";
// A line every run writes, used to bring a log to its size.
const char kFiller[] = "ToviImgMgr 10:00:00.000 100.000000 0x00000128 i :   "
                       "Failed to open Software\\Velmora Inc\\QDL in 32-bit registry view - 2\r\n";

double Seconds()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        ::QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

bool ReadAll(const std::wstring& path, std::string* pBytes)
{
    CFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.get(), &size))
        return false;
    pBytes->resize((size_t)size.QuadPart);
    DWORD dwRead = 0;
    return size.QuadPart == 0 || (::ReadFile(file.get(), &(*pBytes)[0], (DWORD)pBytes->size(), &dwRead, nullptr) &&
                                  dwRead == pBytes->size());
}

bool WriteAll(const std::wstring& path, const std::string& bytes)
{
    CFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD dwWritten = 0;
    return file && ::WriteFile(file.get(), bytes.data(), (DWORD)bytes.size(), &dwWritten, nullptr) &&
           dwWritten == bytes.size();
}

// Every plain log with a footer under the folder.
void FindSeeds(const std::wstring& folder, std::vector<std::string>* pSeeds)
{
    WIN32_FIND_DATAW data = {};
    CFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find)
        return;
    do
    {
        const std::wstring name = data.cFileName;
        const std::wstring path = folder + L"\\" + name;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            FindSeeds(path, pSeeds);
            continue;
        }
        std::string bytes;
        CLogFile log;
        if (ReadAll(path, &bytes) && log.Load(bytes) && !log.Scrambled() && log.HasHeader() &&
            bytes.find("\r\n=======\r\nLog Ended") != std::string::npos)
            pSeeds->push_back(bytes);
    } while (::FindNextFileW(find.get(), &data));
}

// The seed with its header's time replaced and filler lines before its footer.
std::string MakeLog(const std::string& seed, int nIndex)
{
    std::string log = seed;
    size_t stamp = log.find(':', log.find(" - ")) - 2;
    char szTime[16];
    snprintf(szTime, sizeof(szTime), "%02d:%02d:%02d.%03d", (nIndex / 3600) % 24, (nIndex / 60) % 60, nIndex % 60,
             nIndex % 1000);
    log.replace(stamp, 12, szTime);
    const size_t footer = log.rfind("\r\n=======\r\nLog Ended");
    std::string filler;
    while (log.size() + filler.size() < kLogBytes)
        filler += kFiller;
    return log.insert(footer + 2, filler);
}

// Runs a command of the tool with its output going nowhere.
int Quietly(int (*pfnCommand)(const std::vector<std::wstring>&), const std::vector<std::wstring>& args)
{
    CFileHandle nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nul.get());
    int nExit = pfnCommand(args);
    ::SetStdHandle(STD_OUTPUT_HANDLE, hOut);
    return nExit;
}

size_t PeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakPagefileUsage > counters.PeakWorkingSetSize ? counters.PeakPagefileUsage
                                                                     : counters.PeakWorkingSetSize;
}

void RemoveFleet(const std::wstring& root, const std::vector<std::wstring>& files)
{
    for (const std::wstring& file : files)
    {
        ::DeleteFileW(file.c_str());
        ::RemoveDirectoryW(file.substr(0, file.find_last_of(L'\\')).c_str());
    }
    ::RemoveDirectoryW(root.c_str());
}
}

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> seeds;
    FindSeeds(argc > 1 ? argv[1] : kDefaultSeeds, &seeds);
    if (seeds.empty())
    {
        fwprintf(stderr, L"bench_fleet: no plain log with a footer under %ls (run tovilog_outcomes_test first, or name "
                         L"a folder of logs)\n",
                 argc > 1 ? argv[1] : kDefaultSeeds);
        return 2;
    }
    wchar_t szTemp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, szTemp);
    const std::wstring root = std::wstring(szTemp) + L"bench_fleet_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(root.c_str(), nullptr);
    std::vector<std::wstring> files;
    size_t nBytes = 0;
    for (int i = 0; i < kLogs; ++i)
    {
        wchar_t szNotebook[32];
        _snwprintf(szNotebook, 32, L"\\NB%05d", i);
        const std::wstring folder = root + szNotebook;
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::string log = MakeLog(seeds[i % seeds.size()], i);
        files.push_back(folder + L"\\ToviImgMgr.txt");
        if (!WriteAll(files.back(), log))
        {
            fwprintf(stderr, L"bench_fleet: cannot write %ls\n", files.back().c_str());
            RemoveFleet(root, files);
            return 1;
        }
        nBytes += log.size();
    }
    printf("fleet: %d logs from %u real runs, %.1f MB, average %.1f KB\n", kLogs, (unsigned)seeds.size(),
           nBytes / 1048576.0, nBytes / 1024.0 / kLogs);

    // A bare read first, so that both reads find the files in the cache alike.
    auto bareRead = [&files]() {
        std::vector<char> buffer(1 << 20);
        size_t nRead = 0;
        for (const std::wstring& file : files)
        {
            CFileHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            DWORD dwRead = 0;
            while (handle && ::ReadFile(handle.get(), buffer.data(), (DWORD)buffer.size(), &dwRead, nullptr) && dwRead)
                nRead += dwRead;
        }
        return nRead;
    };
    bareRead();
    double start = Seconds();
    size_t nRead = bareRead();
    const double bare = Seconds() - start;

    start = Seconds();
    int nExit = Quietly(LogCommands::Fleet, {root, L"--csv", root + L".csv"});
    const double fleet = Seconds() - start;
    const size_t peak = PeakMemory();

    printf("fleet report:   %8.3f s (exit %d)\n", fleet, nExit);
    printf("bare read:      %8.3f s (%.1f MB)\n", bare, nRead / 1048576.0);
    printf("ratio:          %8.2f (aim: at most 2)\n", bare > 0 ? fleet / bare : 0.0);
    printf("logs per second:%8.0f\n", fleet > 0 ? kLogs / fleet : 0.0);
    printf("peak memory:    %8.1f MB (aim: under 64 MB)\n", peak / 1048576.0);
    ::DeleteFileW((root + L".csv").c_str());
    RemoveFleet(root, files);
    return nExit;
}
