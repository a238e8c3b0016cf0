#include "ProductCatalog.h"

#include <cstdlib>

#include "MarkupSTL.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "Settings.h"

namespace {

const std::string kSeparator(1, platform::kPathSeparatorA);
const char* const kGenericItem = "item";

// The ASCII letters alone are mapped, whatever the C library's locale.
inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(const std::string& text, const std::string& lowerKey)
{
    if (text.size() != lowerKey.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (LowerAscii(text[i]) != lowerKey[i])
            return false;
    return true;
}

// Back to the top level of the document, before its first element.
void Rewind(CMarkupSTL& xml)
{
    while (xml.OutOfElem()) {
    }
    xml.ResetMainPos();
}

// Looks the lower-cased key up in a loaded catalogue: every "devices" of
// every "devicegroup" of "plixadoc", in document order.
bool FindProduct(CMarkupSTL& xml, const std::string& key, std::string& name)
{
    Rewind(xml);
    if (!xml.FindElem("plixadoc") || !xml.IntoElem())
        return false;
    while (xml.FindElem("devicegroup")) {
        xml.IntoElem();
        while (xml.FindElem("devices")) {
            xml.IntoElem();
            while (xml.FindElem(kGenericItem)) {
                if (EqualNoCase(xml.GetAttrib("productid"), key)) {
                    name = ToLower(xml.GetAttrib("name"));
                    return true;
                }
            }
            xml.OutOfElem();
        }
        xml.OutOfElem();
    }
    return false;
}

// True when the name is in the voice list: the first "devicewithvoice" of
// the first "devicegroup".
bool IsVoiceProduct(CMarkupSTL& xml, const std::string& name)
{
    Rewind(xml);
    if (!xml.FindElem("plixadoc") || !xml.IntoElem() || !xml.FindElem("devicegroup") || !xml.IntoElem() ||
        !xml.FindElem("devicewithvoice") || !xml.IntoElem())
        return false;
    while (xml.FindElem(kGenericItem))
        if (CompareNoCase(xml.GetAttrib("name"), name) == 0)
            return true;
    return false;
}

bool IsVoiceServiceOn()
{
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!xml.Load(SysSettingPath()) || !xml.IsWellFormed() || !xml.FindElem("plixadoc") || !xml.IntoElem() ||
        !xml.FindElem("system") || !xml.IntoElem())
        return false;
    const std::string text = xml.FindElem("servicevoice") ? xml.GetData() : std::string();
    return std::atoi(text.c_str()) != 0;
}

bool LoadCatalogue(CMarkupSTL& xml)
{
    return xml.Load(PluginsConfigPath()) && xml.IsWellFormed();
}

} // namespace

std::string GetExeDirA()
{
    try {
        const std::string file = ToNarrow(platform::GetExecutableFileName(260), platform::kCodePageAnsi);
        const size_t slash = file.find_last_of(platform::kPathSeparatorA);
        return slash == std::string::npos ? std::string() : file.substr(0, slash);
    } catch (...) {
        return std::string();
    }
}

std::string PluginsConfigPath()
{
    return GetExeDirA() + kSeparator + "config" + kSeparator + "PluginsConfig.xml";
}

std::string SysSettingPath()
{
    return GetExeDirA() + kSeparator + "SysSetting.xml";
}

std::string ToLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

std::string ToUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = UpperAscii(c);
    return out;
}

int CompareNoCase(const std::string& first, const std::string& second)
{
    const int order = ToLower(first).compare(ToLower(second));
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

std::string GetProductName(std::string deviceName)
{
    const std::string key = ToLower(deviceName);
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    std::string name;
    if (LoadCatalogue(xml) && FindProduct(xml, key, name))
        return name;
    return key;
}

std::string GetProductNameWithVoice(std::string deviceName)
{
    // One reading of the catalogue serves both lookups.
    const std::string key = ToLower(deviceName);
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    if (!LoadCatalogue(xml))
        return key;
    std::string name;
    if (!FindProduct(xml, key, name))
        name = key;
    if (!IsVoiceProduct(xml, name) || !IsVoiceServiceOn())
        return name;
    return ToLower(name + "v1");
}
