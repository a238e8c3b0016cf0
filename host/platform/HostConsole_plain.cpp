// Linux builds without libedit: no line editor, the terminal's own line
// input.
#include <unistd.h>

#include "HostConsole.h"

namespace platform {

bool StandardStreamsAreTerminal()
{
    return isatty(0) && isatty(1);
}

bool StandardInputIsTerminal()
{
    return isatty(0) != 0;
}

std::unique_ptr<CLineEditor> CLineEditor::Start(LineEditorSetup, LineHandler)
{
    return nullptr;
}

} // namespace platform
