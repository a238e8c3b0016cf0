// The host's system settings, kept in a small text file in the user's
// directory:
//   [section]
//   key=value
// Values are UTF-8 on disk and wide in memory. Every change is written at
// once, atomically (platform::WriteFileAtomicallyUtf8): a crash or a failed
// write leaves the old file whole.
//
// Not the plug-in's INI reader (Platform/Profile.h): that one reads
// RunInfo.ini as the Windows profile reader does, never fails and never
// writes. This file is the host's own and is written back, so its reading is
// strict: a malformed line, a key before any section or text that is not
// UTF-8 fails the load with its line; names match exactly (letter case
// included), a repeated key overrides the earlier one, '#' starts a comment
// too, and values keep their quotes and their length.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace host {

class CSettingsStore {
public:
    // Reads the file; a missing file is an empty store. False with a message
    // when the file cannot be read or is not in the format above.
    bool Load(const std::string& path, std::string& error);
    // Checks that the file can be written (creating its directory).
    bool CheckWritable(std::string& error);

    bool Get(const std::wstring& section, const std::wstring& key, std::wstring& value);
    // Stores and writes the file; false (the value kept in memory) when the
    // file cannot be written.
    bool Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);

    const std::string& Path() const { return m_strPath; }
    // The last write failure, empty when every write succeeded.
    std::string WriteError();

private:
    bool Save(std::string& error);

    std::mutex m_mutex;
    std::string m_strPath;
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> m_lstValues;
    std::string m_strWriteError;
};

// Largest settings file read.
constexpr size_t kMaxSettingsBytes = 256 * 1024;

} // namespace host
