// A small XML document class over pugixml, with a current position in the
// style of CMarkup: a level (the parent element) and a main position on that
// level. pugixml parses and checks the document; the document text itself is
// kept as it was loaded, and edits are spliced into it when it is saved, so
// every byte that was not edited (byte order mark, declaration, whitespace,
// CR LF, quotes, comments) is written back unchanged.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Platform/FileRead.h"

// Reads a file whole in binary mode as the platform reads installation files
// (a regular file, opened without waiting, at most
// platform::kMaxInstallFileBytes); false when it cannot be opened or read or
// is refused, and status (when given) tells why. Running out of memory
// throws std::bad_alloc.
bool ReadWholeFile(const std::string& path, std::string& bytes, platform::FileReadStatus* status = nullptr);

class CMarkupSTL {
public:
    // A read-only document is parsed in its own text, without a copy kept
    // for saving: SetData, SetAttrib and Save then fail. For files that are
    // only read.
    enum Mode { kEditable, kReadOnly };

    explicit CMarkupSTL(Mode mode = kEditable);
    CMarkupSTL(const CMarkupSTL&) = delete;
    CMarkupSTL& operator=(const CMarkupSTL&) = delete;

    // Reads the file whole (ReadWholeFile) and parses it unchanged. False
    // when the file cannot be opened or read or is refused (status, when
    // given, tells why), or does not parse.
    bool Load(const std::string& path, platform::FileReadStatus* status = nullptr);
    // Parses a document from text; false when it does not parse.
    bool SetDoc(const std::string& text);
    // True when a root element was parsed.
    bool IsWellFormed() const;

    // Finds the next element of that name on the current level, after the
    // main position. False when there is none; the position then stays.
    bool FindElem(const char* name);
    // Steps into the main element: the next search starts before its first child.
    bool IntoElem();
    // Steps back out: the parent becomes the main position again.
    bool OutOfElem();
    // The next search starts again at the first element of the current level.
    void ResetMainPos();

    // Attribute of the main element, entities decoded; empty when missing.
    std::string GetAttrib(const char* name) const;
    // Whether GetAttrib(name) equals text with ASCII letters compared
    // without regard to case. Compared in the document, without a copy.
    bool AttribEqualsNoCase(const char* name, const std::string& text) const;
    // Finds the next element of that name on the current level, after the
    // main position, whose attribute equals text as AttribEqualsNoCase
    // compares: what FindElem and AttribEqualsNoCase find in a loop, in one
    // search. False when there is none; the position then stays.
    bool FindElemWithAttribNoCase(const char* name, const char* attrib, const std::string& text);
    // Text of the main element (entities decoded, CDATA as it stands); empty
    // when there is no main element or it has child elements.
    std::string GetData() const;
    // Replaces the content of the main element with the text, escaped. False
    // without a main element, when it has child elements, or when the text
    // holds a NUL character (nothing changes then).
    bool SetData(const std::string& text);
    // Sets (or adds) an attribute of the main element to a decimal integer.
    bool SetAttrib(const char* name, int value);

    // The document text with the edits made so far.
    std::string GetDoc() const;
    // Writes the document text to the file with platform::WriteFileAtomically,
    // so the old file stays whole when the write cannot be completed. False
    // (with the reason in error, when given) when that fails.
    bool Save(const std::string& path, std::string* error = nullptr) const;

private:
    // An edit of one element, keyed by the offset of its name in m_strDoc.
    struct ElemEdit {
        bool bData = false;
        std::string strData;                                         // escaped content
        std::vector<std::pair<std::string, std::string>> lstAttribs; // name, escaped value
    };

    void Clear();
    bool Parse();
    std::string EditedDoc() const;

    std::string m_strDoc;     // the document text as loaded (parsed in place when read-only)
    pugi::xml_document m_doc; // its parsed form, kept in step with the edits
    pugi::xml_node m_nodeParent;
    pugi::xml_node m_nodeMain; // empty: before the first element of the level
    bool m_bWellFormed = false;
    bool m_bReadOnly;
    std::map<size_t, ElemEdit> m_mapEdits;
};
