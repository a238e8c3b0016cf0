// The registry's local-machine hive: a tree of keys with values. Keys are
// found without regard to letter case; subkeys enumerate in creation order.
#include <algorithm>
#include <cstring>
#include <memory>

#include "EmuOsCalls.h"
#include "EmuState.h"

namespace emuos {
namespace {

// An open key: the node it names, alive as long as the handle.
struct EmuKey {
    std::shared_ptr<RegNode> node;
};
EmuKey* AsKey(HKEY key)
{
    return reinterpret_cast<EmuKey*>(key);
}

std::unordered_set<HKEY>& OpenKeys()
{
    static auto* keys = new std::unordered_set<HKEY>;
    return *keys;
}

bool SplitPath(const std::wstring& path, std::vector<std::wstring>& parts)
{
    parts.clear();
    if (path.empty())
        return true;
    size_t start = 0;
    for (;;) {
        const size_t pos = path.find(L'\\', start);
        const std::wstring part = path.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start);
        if (part.empty())
            return false;
        parts.push_back(part);
        if (pos == std::wstring::npos)
            return true;
        start = pos + 1;
    }
}

std::shared_ptr<RegNode> Child(const RegNode& node, const std::wstring& name)
{
    auto it = node.index.find(Lower(name));
    return it == node.index.end() ? nullptr : node.children[it->second];
}

std::shared_ptr<RegNode> Walk(std::shared_ptr<RegNode> node, const std::wstring& path, bool create)
{
    std::vector<std::wstring> parts;
    if (!SplitPath(path, parts))
        return nullptr;
    for (const std::wstring& part : parts) {
        std::shared_ptr<RegNode> next = Child(*node, part);
        if (!next) {
            if (!create)
                return nullptr;
            next = std::make_shared<RegNode>();
            next->name = part;
            node->index.emplace(Lower(part), node->children.size());
            node->children.push_back(next);
        }
        node = next;
    }
    return node;
}

RegValue* FindValue(RegNode& node, const std::wstring& name)
{
    const std::wstring lower = Lower(name);
    for (RegValue& value : node.values)
        if (Lower(value.name) == lower)
            return &value;
    return nullptr;
}

std::shared_ptr<RegNode> NodeOf(State& state, HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return state.registry;
    if (!key || OpenKeys().count(key) == 0)
        return nullptr;
    return AsKey(key)->node;
}

std::vector<uint8_t> WideBytes(const std::wstring& text)
{
    std::vector<uint8_t> data((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(data.data(), text.c_str(), text.size() * sizeof(wchar_t));
    return data;
}

LONG CopyOut(const std::vector<uint8_t>& bytes, DWORD storedType, DWORD* type, BYTE* data, DWORD* dataSize)
{
    if (type)
        *type = storedType;
    if (!dataSize)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (data && size > *dataSize) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data && size)
        std::memcpy(data, bytes.data(), size);
    *dataSize = size;
    return ERROR_SUCCESS;
}

} // namespace

void CreateRegKey(const std::wstring& path)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Walk(state.registry, path, true);
}

void DeleteRegKey(const std::wstring& path)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const size_t cut = path.rfind(L'\\');
    std::shared_ptr<RegNode> parent =
        cut == std::wstring::npos ? state.registry : Walk(state.registry, path.substr(0, cut), false);
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    if (!parent || !Child(*parent, name))
        return;
    const std::wstring lower = Lower(name);
    parent->children.erase(std::remove_if(parent->children.begin(), parent->children.end(),
                                          [&](const std::shared_ptr<RegNode>& n) { return Lower(n->name) == lower; }),
                           parent->children.end());
    parent->index.clear();
    for (size_t i = 0; i < parent->children.size(); ++i)
        parent->index.emplace(Lower(parent->children[i]->name), i);
}

void SetRegValue(const std::wstring& path, const std::wstring& name, uint32_t type, const std::vector<uint8_t>& data)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> node = Walk(state.registry, path, true);
    if (!node)
        return;
    if (RegValue* value = FindValue(*node, name)) {
        value->type = type;
        value->data = data;
    } else {
        node->values.push_back(RegValue{name, type, data});
    }
}

void SetRegString(const std::wstring& path, const std::wstring& name, const std::wstring& value)
{
    SetRegValue(path, name, kRegSz, WideBytes(value));
}

void DeleteRegValue(const std::wstring& path, const std::wstring& name)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> node = Walk(state.registry, path, false);
    if (!node)
        return;
    const std::wstring lower = Lower(name);
    node->values.erase(std::remove_if(node->values.begin(), node->values.end(),
                                      [&](const RegValue& v) { return Lower(v.name) == lower; }),
                       node->values.end());
}

// Opens the key at the path below the root (the device sets' driver keys).
HKEY OpenKeyAtPath(const std::wstring& path)
{
    HKEY key = nullptr;
    return os::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

namespace os {

LONG RegOpenKeyExW(HKEY parent, const wchar_t* subKey, DWORD, DWORD, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> base = NodeOf(state, parent);
    if (!base)
        return ERROR_INVALID_HANDLE;
    const std::wstring path = subKey ? subKey : L"";
    if (parent == HKEY_LOCAL_MACHINE && state.faults.failOpenUsbRoot &&
        Lower(path) == L"system\\currentcontrolset\\enum\\usb")
        return ERROR_ACCESS_DENIED;
    std::shared_ptr<RegNode> node = Walk(base, path, false);
    if (!node)
        return ERROR_FILE_NOT_FOUND;
    // Owned until it is listed as open: no memory for the list frees it.
    std::unique_ptr<EmuKey> owned(new EmuKey{node});
    HKEY key = reinterpret_cast<HKEY>(owned.get());
    OpenKeys().insert(key);
    owned.release();
    ++state.counters.openKeys;
    ++state.counters.keysOpened;
    *result = key;
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyW(HKEY key, wchar_t* className, DWORD* classLength, DWORD* subKeys)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> node = NodeOf(state, key);
    if (!node)
        return ERROR_INVALID_HANDLE;
    if (className && classLength && *classLength > 0)
        className[0] = L'\0';
    if (classLength)
        *classLength = 0;
    if (subKeys)
        *subKeys = static_cast<DWORD>(node->children.size());
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength)
{
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> node = NodeOf(state, key);
    if (!node)
        return ERROR_INVALID_HANDLE;
    if (index >= node->children.size())
        return ERROR_NO_MORE_ITEMS;
    const std::wstring& child = node->children[index]->name;
    if (child.size() + 1 > *nameLength)
        return ERROR_MORE_DATA;
    std::memcpy(name, child.c_str(), (child.size() + 1) * sizeof(wchar_t));
    *nameLength = static_cast<DWORD>(child.size());
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* type, BYTE* data, DWORD* dataSize)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> node = NodeOf(state, key);
    if (!node)
        return ERROR_INVALID_HANDLE;
    RegValue* value = FindValue(*node, valueName ? valueName : L"");
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    return CopyOut(value->data, value->type, type, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::shared_ptr<RegNode> node = NodeOf(state, key);
    if (!node)
        return ERROR_INVALID_HANDLE;
    RegValue* value = FindValue(*node, FromUtf8(valueName ? valueName : ""));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ && value->type != REG_MULTI_SZ)
        return CopyOut(value->data, value->type, type, data, dataSize);
    // Text values are handed out in the ANSI code page, terminators kept.
    std::wstring wide(value->data.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty())
        std::memcpy(&wide[0], value->data.data(), wide.size() * sizeof(wchar_t));
    std::string narrow;
    size_t start = 0;
    for (size_t i = 0; i <= wide.size(); ++i) {
        if (i == wide.size() || wide[i] == L'\0') {
            narrow += ToUtf8(wide.substr(start, i - start));
            if (i < wide.size())
                narrow += '\0';
            start = i + 1;
        }
    }
    return CopyOut(std::vector<uint8_t>(narrow.begin(), narrow.end()), value->type, type, data, dataSize);
}

LONG RegCloseKey(HKEY key)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    auto it = OpenKeys().find(key);
    if (it == OpenKeys().end())
        return ERROR_INVALID_HANDLE;
    OpenKeys().erase(it);
    --state.counters.openKeys;
    delete AsKey(key);
    return ERROR_SUCCESS;
}

} // namespace os
} // namespace emuos
