// A hold on a file that one process at a time can have: the host keeps one
// on its installation for the whole run, so that two runs never set aside
// and put back the same files. The system ends the hold with the process,
// so a run that is killed leaves nothing behind that blocks the next one.
// The plug-in does not use this service.
#pragma once

#include <memory>
#include <string>

namespace platform {

class CFileHold {
public:
    enum class Result { Held, Busy, Failed };

    // Takes the hold on path (made when missing; a link or a special file is
    // refused). Busy: another process has it. Failed: error says why.
    static Result Take(const std::string& path, std::unique_ptr<CFileHold>& hold, std::string& error);

    virtual ~CFileHold() = default; // lets go
};

} // namespace platform
