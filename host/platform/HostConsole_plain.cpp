// Builds without libedit: no line editor, the terminal's own line input.
#ifdef _WIN32
#include <io.h>
#define DMP_ISATTY _isatty
#else
#include <unistd.h>
#define DMP_ISATTY isatty
#endif

#include "HostConsole.h"

namespace platform {

bool StandardStreamsAreTerminal()
{
    return DMP_ISATTY(0) && DMP_ISATTY(1);
}

bool StandardOutputIsTerminal()
{
    return DMP_ISATTY(1) != 0;
}

bool StandardInputIsTerminal()
{
    return DMP_ISATTY(0) != 0;
}

std::unique_ptr<CLineEditor> CLineEditor::Start(LineEditorSetup, LineHandler)
{
    return nullptr;
}

} // namespace platform
