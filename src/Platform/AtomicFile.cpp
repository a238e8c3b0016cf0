#include "AtomicFile.h"

#include <atomic>
#include <mutex>
#include <set>

#include "SystemCalls.h"

namespace platform {
namespace {

using detail::NativePath;

// Widens character by character, which is right for plain ASCII such as ".tmp-" and decimal
// numbers but not for user-supplied names.
NativePath FromAscii(const std::string& text)
{
    return NativePath(text.begin(), text.end());
}

// The temporary files this process is writing now, so that a concurrent
// write of the same target never takes another thread's file for a stale one.
std::mutex g_inFlightMutex;
std::set<NativePath> g_lstInFlight;

// Keeps one name registered for the life of the object, so that each way out of WriteNative,
// failures included, takes it off again.
class InFlight {
public:
    explicit InFlight(const NativePath& path) : m_strPath(path)
    {
        std::lock_guard<std::mutex> lock(g_inFlightMutex);
        g_lstInFlight.insert(m_strPath);
    }
    ~InFlight()
    {
        std::lock_guard<std::mutex> lock(g_inFlightMutex);
        g_lstInFlight.erase(m_strPath);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    NativePath m_strPath;
};

bool IsInFlight(const NativePath& path)
{
    std::lock_guard<std::mutex> lock(g_inFlightMutex);
    return g_lstInFlight.count(path) != 0;
}

// The process id of a name "<prefix><pid>-<number>"; false for any other name.
bool ParseTemporaryName(const NativePath& name, size_t prefixLength, uint32_t& pid)
{
    uint64_t value = 0;
    size_t i = prefixLength;
    const size_t pidBegin = i;
    // Ten digits are enough for the largest 32-bit id, 4294967295, and cannot overflow the 64-bit
    // value. With an eleventh digit the loop stops on a digit, and the test for '-' fails.
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - pidBegin < 10)
        value = value * 10 + static_cast<uint64_t>(name[i++] - '0');
    if (i == pidBegin || i >= name.size() || name[i] != '-' || value == 0 || value > 0xFFFFFFFFu)
        return false;
    const size_t numberBegin = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    // The number must be there and end the name. With the prefix "a.txt.tmp-", the name
    // "a.txt.tmp-812-3" gives pid 812, while "a.txt.tmp-812-3.bak" is not recognised and so is
    // left alone.
    if (i == numberBegin || i != name.size())
        return false;
    pid = static_cast<uint32_t>(value);
    return true;
}

// Removes the temporary files of this target that no running write owns: of
// processes that are gone, and of this process when none of its threads is
// writing them (a process id can come back after a restart).
void RemoveStaleTemporaries(const NativePath& folder, const NativePath& prefix)
{
    const uint32_t self = detail::CurrentProcessId();
    for (const NativePath& name : detail::ListFolder(folder, prefix)) {
        uint32_t pid = 0;
        if (!ParseTemporaryName(name, prefix.size(), pid))
            continue;
        const NativePath path = folder + name;
        // For its own id the process asks the set, because being alive says nothing about a file
        // left by an earlier process with the same id.
        if (pid == self ? IsInFlight(path) : detail::IsProcessAlive(pid))
            continue;
        detail::RemoveFile(path);
    }
}

bool WriteNative(const NativePath& path, const std::string& bytes, std::string& error)
{
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    NativePath target;
    if (!detail::ResolveLinks(path, target, error))
        return false;
    // The kind is asked of the resolved target. A missing one is accepted, as the rename then
    // simply creates it.
    switch (detail::QueryFileKind(target)) {
    case detail::FileKind::kDirectory:
        error = "is a directory";
        return false;
    case detail::FileKind::kOther:
        error = "not a regular file";
        return false;
    case detail::FileKind::kMissing:
    case detail::FileKind::kRegular:
        break;
    }
    // Splits behind the last separator: "/etc/app.conf" gives the folder "/etc/" and the name
    // "app.conf". The folder keeps its separator, so names can be appended directly; without a
    // separator it is empty and stands for the current folder.
    size_t slash = target.size();
    while (slash > 0 && !detail::IsNativeSeparator(target[slash - 1]))
        --slash;
    const NativePath folder = target.substr(0, slash);
    const NativePath name = target.substr(slash);
    if (name.empty()) {
        error = "is a directory";
        return false;
    }
    const NativePath prefix = name + FromAscii(".tmp-");
    RemoveStaleTemporaries(folder, prefix);

    // Shared by all threads, so two writes of the same target at the same time get different
    // temporary names.
    static std::atomic<unsigned long> s_nCounter{0};
    const NativePath temporary =
        folder + prefix + FromAscii(std::to_string(detail::CurrentProcessId()) + "-" + std::to_string(++s_nCounter));
    InFlight inFlight(temporary);
    // The rename is tried just after a complete write, so a partly written file does not reach the
    // target's name.
    if (!detail::WriteNewFile(temporary, bytes, target, error) || !detail::RenameOver(temporary, target, error)) {
        detail::RemoveFile(temporary);
        return false;
    }
    detail::SyncFolder(folder);
    return true;
}

std::atomic<FileWriteHook> g_writeHook{nullptr};

} // namespace

namespace detail {
void NotifyFileWriteCall(FileWriteCall call)
{
    if (FileWriteHook hook = g_writeHook.load(std::memory_order_acquire))
        hook(call);
}
} // namespace detail

void SetFileWriteHookForTest(FileWriteHook hook)
{
    g_writeHook.store(hook, std::memory_order_release);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error)
{
    const NativePath native = detail::NativeFromNarrow(path);
    // An empty result from a path that was not empty means a failed conversion. A path that was
    // empty from the start goes on and gets the "no file name" error.
    if (native.empty() && !path.empty()) {
        error = "the file name cannot be converted";
        return false;
    }
    return WriteNative(native, bytes, error);
}

bool WriteFileAtomicallyUtf8(const std::string& path, const std::string& bytes, std::string& error)
{
    const NativePath native = detail::NativeFromUtf8(path);
    if (native.empty() && !path.empty()) {
        error = "the file name is not valid UTF-8";
        return false;
    }
    return WriteNative(native, bytes, error);
}

} // namespace platform
