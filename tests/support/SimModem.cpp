/*
 * Test side of the modem simulator. Each CSimModem gets its own temporary folder holding a sample
 * image store and a state file, aims TOVISIM_STATE at that file, loads ToviApi.dll and checks its
 * control exports. Each control call binds its export by name at call time and returns
 * ERROR_PROC_NOT_FOUND when it is absent. The state queries instead read the state file directly
 * under its lock. Construction saves, and destruction puts back, the environment variable and the
 * Status registry value, and destruction then deletes the folder.
 */
#include "support/SimModem.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>

#include "ModemState.h"
#include "QdlStatus.h"
#include "SimLibrary.h"
#include "SimText.h"
#include "StateFile.h"
#include "platform/Handles.h"

namespace
{
typedef ULONG(WINAPI* PFN_SimText)(LPWSTR, ULONG, ULONG*);

// Builds the name from the temp path (which ends in a backslash), the kind, the process id and a
// counter, e.g. tovisim_test_1234_1 and then tovisim_test_1234_2. The interlocked counter keeps
// objects made on different threads apart.
std::wstring TempFolderFor(const wchar_t* kind)
{
    static LONG s_nCounter = 0;
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    wchar_t path[MAX_PATH + 1] = {};
    _snwprintf(path, MAX_PATH, L"%stovisim_%s_%lu_%ld", temp, kind, ::GetCurrentProcessId(),
               ::InterlockedIncrement(&s_nCounter));
    return path;
}

// Deletes depth first: each file loses its attributes, such as read-only, before deletion, each
// subfolder is emptied recursively, and the folder itself goes last. Failures are ignored.
void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW data = {};
    CFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find)
    {
        do
        {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
            {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    ::RemoveDirectoryW(path.c_str());
}

// The state is loaded only while the lock is held; the result is false when locking fails or Load
// returns nonzero.
bool ReadState(const std::wstring& path, CModemState& state)
{
    CStateFile file(path);
    CStateLock lock(file);
    return lock.Locked() && file.Load(state) == 0;
}

// Gives nullptr for a missing module or export; the cast goes through void* to turn the FARPROC
// into the typed pointer.
template <typename T>
T Bind(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}
}

CSimModem::CSimModem()
{
    Init(SampleStoreOptions());
}

CSimModem::CSimModem(const SampleStoreOptions& options)
{
    Init(options);
}

void CSimModem::Init(const SampleStoreOptions& options)
{
    m_tempRoot = TempFolderFor(L"test");
    ::CreateDirectoryW(m_tempRoot.c_str(), nullptr);
    m_storeRoot = m_tempRoot + L"\\store";
    m_statePath = m_tempRoot + L"\\tovisim.state";

    // GetEnvironmentVariableW returns 0 when the variable is unset and a size above MAX_PATH when
    // the value does not fit, so only a value that fit in the buffer counts as previous.
    wchar_t previous[MAX_PATH + 1] = {};
    DWORD length = ::GetEnvironmentVariableW(L"TOVISIM_STATE", previous, MAX_PATH + 1);
    m_bHadPreviousState = length > 0 && length <= MAX_PATH;
    if (m_bHadPreviousState)
        m_previousState = previous;
    ::SetEnvironmentVariableW(L"TOVISIM_STATE", m_statePath.c_str());

    // Status is saved before the test can change it, and the variable is already set before the
    // library is loaded below.
    SaveQdlStatus();
    bool written = WriteSampleStore(m_storeRoot, options);
    m_module.reset(::LoadLibraryW(L"ToviApi.dll"));
    static const char* const kControl[] = {
        "SimCreateModem", "SimCreateEmptyModem", "SimStoreFolder",  "SimSetFault",      "SimSetRawList",
        "SimClearFaults", "SimOverrideFirmwareInfo", "SimSetResetDelay", "SimSimulateRemoval", "SimGetJournal",
        "SimClearJournal", "SimDescribe"};
    // Loaded needs the store written, the library present and all twelve control exports found; a
    // single missing name makes it false.
    m_bLoaded = written && m_module.valid();
    for (const char* name : kControl)
        m_bLoaded = m_bLoaded && Proc(name) != nullptr;
}

CSimModem::~CSimModem()
{
    // Unloaded before its state file and store go.
    m_module.reset();
    ::SetEnvironmentVariableW(L"TOVISIM_STATE", m_bHadPreviousState ? m_previousState.c_str() : nullptr);
    RestoreQdlStatus();
    RemoveTree(m_tempRoot);
}

void CSimModem::SaveQdlStatus()
{
    CRegKey key;
    // A failed query, including one for a Status value of a different size, counts as no value, so
    // RestoreQdlStatus will then delete the value.
    m_bQdlKeyExisted =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, TOVISIM_QDL_KEY, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
    DWORD size = sizeof(m_dwQdlStatus);
    m_bQdlStatusExisted = m_bQdlKeyExisted &&
                          ::RegQueryValueExW(key.get(), TOVISIM_QDL_VALUE, nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(&m_dwQdlStatus), &size) == ERROR_SUCCESS;
}

// Does nothing when the key cannot be opened. The handle is closed before the key is deleted, and
// the key is deleted only when it was absent before; RegDeleteKeyW fails while the key has
// subkeys.
void CSimModem::RestoreQdlStatus()
{
    CRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, TOVISIM_QDL_KEY, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
        return;
    if (m_bQdlStatusExisted)
        ::RegSetValueExW(key.get(), TOVISIM_QDL_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_dwQdlStatus),
                         sizeof(m_dwQdlStatus));
    else
        ::RegDeleteValueW(key.get(), TOVISIM_QDL_VALUE);
    key.reset();
    if (!m_bQdlKeyExisted)
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, TOVISIM_QDL_KEY);
}

FARPROC CSimModem::Proc(const char* name) const
{
    return m_module ? ::GetProcAddress(m_module.get(), name) : nullptr;
}

std::wstring CSimModem::FolderPath(const std::wstring& folder) const
{
    return m_storeRoot + L"\\" + folder;
}

std::wstring CSimModem::FolderPath(int folder) const
{
    return FolderPath(std::to_wstring(folder));
}

std::wstring CSimModem::MakeTempFolder(const std::wstring& name)
{
    std::wstring path = m_tempRoot + L"\\" + name;
    // Picks the first unused name: if "out" exists, "out_2" is tried, then "out_3", and so on.
    for (int n = 2; ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
        path = m_tempRoot + L"\\" + name + L"_" + std::to_wstring(n);
    ::CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

bool CSimModem::WriteStore(const SampleStoreOptions& options)
{
    return WriteSampleStore(m_storeRoot, options);
}

ULONG CSimModem::Create(const std::wstring& runningFolder, ULONG maxImagesPerType)
{
    auto pfn = Bind<decltype(&SimCreateModem)>(m_module.get(), "SimCreateModem");
    return pfn ? pfn(m_storeRoot.c_str(), runningFolder.c_str(), maxImagesPerType) : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::CreateEmpty(ULONG maxImagesPerType)
{
    auto pfn = Bind<decltype(&SimCreateEmptyModem)>(m_module.get(), "SimCreateEmptyModem");
    return pfn ? pfn(m_storeRoot.c_str(), maxImagesPerType) : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::StoreFolder(const std::wstring& folder)
{
    auto pfn = Bind<decltype(&SimStoreFolder)>(m_module.get(), "SimStoreFolder");
    // A folder with no backslash, slash or colon is taken as a name under the store root, so "6"
    // becomes root\6; anything else is passed on as a path.
    std::wstring path = folder.find_first_of(L"\\/:") == std::wstring::npos ? FolderPath(folder) : folder;
    return pfn ? pfn(path.c_str()) : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::SetFault(const char* entryPoint, ULONG code, ULONG count)
{
    auto pfn = Bind<decltype(&SimSetFault)>(m_module.get(), "SimSetFault");
    return pfn ? pfn(entryPoint, code, count) : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::SetRawList(const char* entryPoint, const std::vector<BYTE>& bytes, ULONG count)
{
    auto pfn = Bind<decltype(&SimSetRawList)>(m_module.get(), "SimSetRawList");
    // An empty byte list is passed as nullptr with length 0.
    return pfn ? pfn(entryPoint, bytes.empty() ? nullptr : bytes.data(), (ULONG)bytes.size(), count)
               : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::ClearFaults()
{
    auto pfn = Bind<decltype(&SimClearFaults)>(m_module.get(), "SimClearFaults");
    return pfn ? pfn() : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::OverrideFirmwareInfo(ULONG technology, ULONG carrier, ULONG region, ULONG gps)
{
    auto pfn = Bind<decltype(&SimOverrideFirmwareInfo)>(m_module.get(), "SimOverrideFirmwareInfo");
    return pfn ? pfn(technology, carrier, region, gps) : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::SetResetDelay(ULONG milliseconds)
{
    auto pfn = Bind<decltype(&SimSetResetDelay)>(m_module.get(), "SimSetResetDelay");
    return pfn ? pfn(milliseconds) : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::SimulateRemoval()
{
    auto pfn = Bind<decltype(&SimSimulateRemoval)>(m_module.get(), "SimSimulateRemoval");
    return pfn ? pfn() : ERROR_PROC_NOT_FOUND;
}

ULONG CSimModem::ClearJournal()
{
    auto pfn = Bind<decltype(&SimClearJournal)>(m_module.get(), "SimClearJournal");
    return pfn ? pfn() : ERROR_PROC_NOT_FOUND;
}

// Asks for the needed size with no buffer, then calls again with 256 extra characters of room,
// e.g. a need of 100 gives a 356-character buffer. If the text grew past that, the size query
// repeats, up to five tries. Any first answer other than ERROR_INSUFFICIENT_BUFFER is returned at
// once with the text left empty, and on success the text takes the buffer up to its first NUL.
ULONG CSimModem::ReadText(ULONG(WINAPI* pfn)(LPWSTR, ULONG, ULONG*), std::wstring& text) const
{
    text.clear();
    if (pfn == nullptr)
        return ERROR_PROC_NOT_FOUND;
    ULONG result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 5 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt)
    {
        ULONG needed = 0;
        result = pfn(nullptr, 0, &needed);
        if (result != ERROR_INSUFFICIENT_BUFFER)
            break;
        std::vector<wchar_t> buffer(needed + 256);
        result = pfn(&buffer[0], (ULONG)buffer.size(), &needed);
        if (result == 0)
            text = &buffer[0];
    }
    return result;
}

std::vector<std::wstring> CSimModem::Journal() const
{
    std::wstring text;
    ReadText(Bind<PFN_SimText>(m_module.get(), "SimGetJournal"), text);
    std::vector<std::wstring> lines;
    // Splits at '\n' only: a final newline adds no empty line, two newlines in a row give an empty
    // one, and a failed read gives no lines.
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::wstring> CSimModem::JournalCalls(const std::wstring& prefix) const
{
    std::vector<std::wstring> matching;
    for (const std::wstring& line : Journal())
    {
        // A line shorter than the prefix never matches, and an empty prefix matches every line.
        if (line.compare(0, prefix.size(), prefix) == 0)
            matching.push_back(line);
    }
    return matching;
}

std::wstring CSimModem::Describe() const
{
    std::wstring text;
    ReadText(Bind<PFN_SimText>(m_module.get(), "SimDescribe"), text);
    return text;
}

bool CSimModem::Exists() const
{
    CModemState state;
    // False both when the state cannot be read and when it says no modem is present.
    return ReadState(m_statePath, state) && state.present;
}

std::vector<SimStoredImage> CSimModem::StoredImages(BYTE type) const
{
    std::vector<SimStoredImage> images;
    CModemState state;
    if (!ReadState(m_statePath, state))
        return images;
    for (const SimSlotImage& stored : state.images)
    {
        if (stored.image.type != type)
            continue;
        SimStoredImage image;
        image.type = stored.image.type;
        image.slot = stored.slot;
        image.failureCount = stored.failureCount;
        std::memcpy(image.imageId, stored.image.imageId, 16);
        image.versionId = stored.image.versionId;
        image.buildId = stored.image.buildId;
        images.push_back(image);
    }
    // Sorts by slot; std::sort does not keep the state file's order for equal slots.
    std::sort(images.begin(), images.end(),
              [](const SimStoredImage& a, const SimStoredImage& b) { return a.slot < b.slot; });
    return images;
}

std::string CSimModem::PreferredBuildId(BYTE type) const
{
    CModemState state;
    // Types above 1 give "" without the file being read, as do an unreadable state and a type with
    // no preferred image.
    if (type > 1 || !ReadState(m_statePath, state) || !state.hasPreferred[type])
        return std::string();
    return state.preferred[type].buildId;
}

std::string CSimModem::RunningBuildId(BYTE type) const
{
    CModemState state;
    // Makes the same checks as PreferredBuildId, against the running image instead.
    if (type > 1 || !ReadState(m_statePath, state) || !state.hasRunning[type])
        return std::string();
    return state.running[type].buildId;
}

ULONG CSimModem::GpsTrackingValue() const
{
    CModemState state;
    // Also 0 when the state cannot be read, which looks the same as a stored 0.
    return ReadState(m_statePath, state) ? state.gpsTracking : 0;
}
