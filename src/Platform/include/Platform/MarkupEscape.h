// Escaping text for XML documents, shared by every writer of the
// installation's XML files.
#pragma once

#include <string>

namespace platform {

// Text with "&", "<", ">" and '"' written as references, for attribute
// values and element text. Every other byte is kept as it is.
std::string MarkupEscape(const std::string& text);

} // namespace platform
