#include "MarkupSTL.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "AsciiCase.h"
#include "Platform/AtomicFile.h"
#include "Platform/MarkupEscape.h"

namespace {

// Elements, attributes, text and CDATA; no end-of-line, whitespace or entity
// conversion, so names and values are the bytes of the document.
constexpr unsigned kParseFlags = pugi::parse_minimal | pugi::parse_cdata;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes one of the five named references at text ('&'); appends it and
// returns the length used, or 0 (then '&' stands as it is). Numeric
// references stay as they stand in the file: texts are narrow bytes of the
// ANSI code page, which a code point cannot be turned into.
size_t DecodeReference(const char* text, std::string& out)
{
    static const struct {
        const char* name;
        char value;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& e : kNamed) {
        const size_t n = std::strlen(e.name);
        if (std::strncmp(text, e.name, n) == 0) {
            out += e.value;
            return n;
        }
    }
    return 0;
}

std::string Decode(const char* text)
{
    const size_t length = std::strlen(text);
    if (!std::memchr(text, '&', length))
        return std::string(text, length);
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == '&') {
            const size_t used = DecodeReference(p, out);
            if (used) {
                p += used;
                continue;
            }
        }
        out += *p++;
    }
    return out;
}

// Whether a value as the document writes it equals text once its references
// are decoded, ASCII letters compared without regard to case. Up to the
// first reference the value reads as it stands, so it is compared byte by
// byte where it lies: most values differ within their first bytes.
bool ValueEqualsNoCase(const char* value, const std::string& text)
{
    for (size_t i = 0;; ++i) {
        const char c = value[i];
        if (c == '&')
            return EqualNoCaseAscii(Decode(value), text);
        if (i == text.size())
            return c == '\0'; // a longer value without a reference here is longer decoded too
        if (c == '\0' || LowerAscii(c) != LowerAscii(text[i]))
            return false;
    }
}

// The first or next element of the level with that name (null: any node).
// By name the parser's own search runs along the level; text nodes have no
// name, and the caller checks the type all the same.
pugi::xml_node FirstChild(const pugi::xml_node& parent, const char* name)
{
    return name ? parent.child(name) : parent.first_child();
}
pugi::xml_node NextSibling(const pugi::xml_node& node, const char* name)
{
    return name ? node.next_sibling(name) : node.next_sibling();
}

// The start tag of an element as it stands in the text.
struct TagScan {
    struct Attr {
        std::string name;
        size_t valueBegin;
        size_t valueEnd;
    };
    std::vector<Attr> attribs;
    size_t afterLast = 0; // after the name or the last attribute: where a new attribute goes
    size_t close = 0;     // position of "/>" or ">"
    bool selfClosing = false;
    size_t contentBegin = 0; // after ">" (non-empty elements)
};

// Scans the start tag whose name begins at nameOffset. The text was accepted
// by the parser, so the tag is complete.
TagScan ScanStartTag(const std::string& s, size_t nameOffset)
{
    TagScan tag;
    size_t p = nameOffset;
    while (p < s.size() && !IsSpace(s[p]) && s[p] != '/' && s[p] != '>')
        ++p;
    tag.afterLast = p;
    while (p < s.size()) {
        while (p < s.size() && IsSpace(s[p]))
            ++p;
        if (p >= s.size())
            break;
        if (s[p] == '/' || s[p] == '>') {
            tag.close = p;
            tag.selfClosing = s[p] == '/';
            tag.contentBegin = p + (tag.selfClosing ? 2 : 1);
            return tag;
        }
        const size_t nameBegin = p;
        while (p < s.size() && !IsSpace(s[p]) && s[p] != '=')
            ++p;
        TagScan::Attr attr;
        attr.name = s.substr(nameBegin, p - nameBegin);
        while (p < s.size() && s[p] != '"' && s[p] != '\'')
            ++p;
        if (p >= s.size())
            break;
        const char quote = s[p];
        attr.valueBegin = p + 1;
        attr.valueEnd = s.find(quote, attr.valueBegin);
        if (attr.valueEnd == std::string::npos)
            break;
        p = attr.valueEnd + 1;
        tag.afterLast = p;
        tag.attribs.push_back(attr);
    }
    tag.close = s.size();
    tag.contentBegin = s.size();
    return tag;
}

// Position of the "</" that ends the element whose content begins at p.
size_t FindEndTag(const std::string& s, size_t p)
{
    int depth = 0;
    while ((p = s.find('<', p)) != std::string::npos) {
        if (s.compare(p, 4, "<!--") == 0) {
            p = s.find("-->", p + 4);
            p = p == std::string::npos ? p : p + 3;
        } else if (s.compare(p, 9, "<![CDATA[") == 0) {
            p = s.find("]]>", p + 9);
            p = p == std::string::npos ? p : p + 3;
        } else if (s.compare(p, 2, "<?") == 0) {
            p = s.find("?>", p + 2);
            p = p == std::string::npos ? p : p + 2;
        } else if (s.compare(p, 2, "</") == 0) {
            if (depth == 0)
                return p;
            --depth;
            p = s.find('>', p);
        } else if (s.compare(p, 2, "<!") == 0) {
            p = s.find('>', p);
        } else {
            const TagScan inner = ScanStartTag(s, p + 1);
            if (!inner.selfClosing)
                ++depth;
            p = inner.contentBegin;
        }
        if (p == std::string::npos)
            break;
    }
    return s.size();
}

struct Splice {
    size_t begin;
    size_t end;
    std::string text;
};

} // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, platform::FileReadStatus* status)
{
    try {
        const platform::FileReadStatus read = platform::ReadRegularFile(path, bytes);
        if (status)
            *status = read;
        return read == platform::FileReadStatus::kRead;
    } catch (const std::bad_alloc&) {
        // Running out of memory is the caller's to handle, not an unreadable file.
        bytes.clear();
        bytes.shrink_to_fit();
        throw;
    }
}

CMarkupSTL::CMarkupSTL(Mode mode) : m_bReadOnly(mode == kReadOnly)
{
    Clear();
}

void CMarkupSTL::Clear()
{
    m_doc.reset();
    m_strDoc.clear();
    m_nodeParent = m_doc;
    m_nodeMain = pugi::xml_node();
    m_bWellFormed = false;
    m_mapEdits.clear();
}

bool CMarkupSTL::Parse()
{
    m_doc.reset();
    m_mapEdits.clear();
    m_nodeParent = m_doc;
    m_nodeMain = pugi::xml_node();
    // A read-only document is parsed in its own text (no copy); an editable
    // one keeps the text as loaded for the splices of Save.
    const pugi::xml_parse_result result =
        m_bReadOnly ? m_doc.load_buffer_inplace(&m_strDoc[0], m_strDoc.size(), kParseFlags, pugi::encoding_utf8)
                    : m_doc.load_buffer(m_strDoc.data(), m_strDoc.size(), kParseFlags, pugi::encoding_utf8);
    m_bWellFormed = result && m_doc.document_element();
    if (!result)
        m_doc.reset();
    if (result.status == pugi::status_out_of_memory)
        throw std::bad_alloc(); // not a malformed document: the caller decides
    return static_cast<bool>(result);
}

bool CMarkupSTL::Load(const std::string& path, platform::FileReadStatus* status)
{
    Clear();
    if (!ReadWholeFile(path, m_strDoc, status)) {
        m_strDoc.clear();
        return false;
    }
    return Parse();
}

bool CMarkupSTL::SetDoc(const std::string& text)
{
    Clear();
    m_strDoc = text;
    return Parse();
}

bool CMarkupSTL::IsWellFormed() const
{
    return m_bWellFormed;
}

bool CMarkupSTL::FindElem(const char* name)
{
    pugi::xml_node node = m_nodeMain ? NextSibling(m_nodeMain, name) : FirstChild(m_nodeParent, name);
    while (node && node.type() != pugi::node_element)
        node = NextSibling(node, name);
    if (!node)
        return false;
    m_nodeMain = node;
    return true;
}

bool CMarkupSTL::IntoElem()
{
    if (!m_nodeMain)
        return false;
    m_nodeParent = m_nodeMain;
    m_nodeMain = pugi::xml_node();
    return true;
}

bool CMarkupSTL::OutOfElem()
{
    if (m_nodeParent == m_doc || !m_nodeParent)
        return false;
    m_nodeMain = m_nodeParent;
    m_nodeParent = m_nodeParent.parent();
    return true;
}

void CMarkupSTL::ResetMainPos()
{
    m_nodeMain = pugi::xml_node();
}

std::string CMarkupSTL::GetAttrib(const char* name) const
{
    if (!m_nodeMain || !name)
        return std::string();
    const pugi::xml_attribute attr = m_nodeMain.attribute(name);
    return attr ? Decode(attr.value()) : std::string();
}

std::string CMarkupSTL::GetData() const
{
    if (!m_nodeMain)
        return std::string();
    std::string text;
    for (pugi::xml_node child = m_nodeMain.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
        case pugi::node_element:
            return std::string();
        case pugi::node_pcdata:
            text += Decode(child.value());
            break;
        case pugi::node_cdata:
            text += child.value();
            break;
        default:
            break;
        }
    }
    return text;
}

bool CMarkupSTL::AttribEqualsNoCase(const char* name, const std::string& text) const
{
    const pugi::xml_attribute attr = m_nodeMain && name ? m_nodeMain.attribute(name) : pugi::xml_attribute();
    return ValueEqualsNoCase(attr.value(), text);
}

bool CMarkupSTL::FindElemWithAttribNoCase(const char* name, const char* attrib, const std::string& text)
{
    if (!attrib)
        attrib = ""; // no attribute has that name: only an empty text matches
    pugi::xml_node node = m_nodeMain ? NextSibling(m_nodeMain, name) : FirstChild(m_nodeParent, name);
    for (; node; node = NextSibling(node, name)) {
        if (node.type() == pugi::node_element && ValueEqualsNoCase(node.attribute(attrib).value(), text)) {
            m_nodeMain = node;
            return true;
        }
    }
    return false;
}

bool CMarkupSTL::SetData(const std::string& text)
{
    if (m_bReadOnly || !m_nodeMain || m_nodeMain.type() != pugi::node_element)
        return false;
    // A NUL cannot be written into the document: the saved file would end
    // there and no longer parse.
    if (text.find('\0') != std::string::npos)
        return false;
    for (pugi::xml_node child = m_nodeMain.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return false;
    const ptrdiff_t offset = m_nodeMain.offset_debug();
    if (offset < 0)
        return false;
    const std::string escaped = platform::MarkupEscape(text);
    while (m_nodeMain.first_child())
        m_nodeMain.remove_child(m_nodeMain.first_child());
    if (!escaped.empty())
        m_nodeMain.append_child(pugi::node_pcdata).set_value(escaped.c_str());
    ElemEdit& edit = m_mapEdits[static_cast<size_t>(offset)];
    edit.bData = true;
    edit.strData = escaped;
    return true;
}

bool CMarkupSTL::SetAttrib(const char* name, int value)
{
    if (m_bReadOnly || !m_nodeMain || !name || !*name)
        return false;
    const ptrdiff_t offset = m_nodeMain.offset_debug();
    if (offset < 0)
        return false;
    const std::string text = std::to_string(value);
    pugi::xml_attribute attr = m_nodeMain.attribute(name);
    if (!attr)
        attr = m_nodeMain.append_attribute(name);
    attr.set_value(text.c_str());
    ElemEdit& edit = m_mapEdits[static_cast<size_t>(offset)];
    auto it = std::find_if(edit.lstAttribs.begin(), edit.lstAttribs.end(),
                           [&](const std::pair<std::string, std::string>& a) { return a.first == name; });
    if (it != edit.lstAttribs.end())
        it->second = text;
    else
        edit.lstAttribs.emplace_back(name, text);
    return true;
}

std::string CMarkupSTL::EditedDoc() const
{
    if (m_mapEdits.empty())
        return m_strDoc;
    std::vector<Splice> splices;
    for (const auto& entry : m_mapEdits) {
        const std::string elemName =
            m_strDoc.substr(entry.first, m_strDoc.find_first_of(" \t\r\n/>", entry.first) - entry.first);
        const TagScan tag = ScanStartTag(m_strDoc, entry.first);
        for (const auto& attr : entry.second.lstAttribs) {
            auto it = std::find_if(tag.attribs.begin(), tag.attribs.end(),
                                   [&](const TagScan::Attr& a) { return a.name == attr.first; });
            if (it != tag.attribs.end())
                splices.push_back({it->valueBegin, it->valueEnd, attr.second});
            else
                splices.push_back({tag.afterLast, tag.afterLast, " " + attr.first + "=\"" + attr.second + "\""});
        }
        if (entry.second.bData) {
            if (tag.selfClosing)
                splices.push_back({tag.close, tag.contentBegin, ">" + entry.second.strData + "</" + elemName + ">"});
            else
                splices.push_back({tag.contentBegin, FindEndTag(m_strDoc, tag.contentBegin), entry.second.strData});
        }
    }
    std::stable_sort(splices.begin(), splices.end(),
                     [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(m_strDoc.size() + 64);
    size_t pos = 0;
    for (const Splice& splice : splices) {
        if (splice.begin < pos)
            continue; // cannot happen for a parsed document; never write overlapping pieces
        out.append(m_strDoc, pos, splice.begin - pos);
        out += splice.text;
        pos = splice.end;
    }
    out.append(m_strDoc, pos, std::string::npos);
    return out;
}

std::string CMarkupSTL::GetDoc() const
{
    return EditedDoc();
}

bool CMarkupSTL::Save(const std::string& path, std::string* error) const
{
    if (m_bReadOnly)
        return false;
    try {
        std::string reason;
        if (platform::WriteFileAtomically(path, EditedDoc(), reason))
            return true;
        if (error)
            *error = reason;
        return false;
    } catch (const std::bad_alloc&) {
        throw; // the old file is untouched; running out of memory goes to the caller
    } catch (...) {
        return false;
    }
}
