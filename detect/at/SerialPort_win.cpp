// The COM port side of CSerialPort. The port is opened overlapped with no
// sharing (Windows refuses a second open with ERROR_ACCESS_DENIED) and a named
// lock object of its own, which keeps a second open of this module out where
// the system does not (Wine ignores the share mode of a COM port). Reads are
// overlapped with a short interval time-out: one completes as soon as bytes
// have come and a pause follows, and a read that is still pending at the
// caller's limit is cancelled with CancelIoEx. These calls behave alike on
// Windows and under Wine; WaitCommEvent and the modem-status calls do not.
#include "SerialPort.h"

#include <chrono>
#include <cstdint>
#include <cwctype>

#include "Win32Api.h"

namespace atdev {
namespace {

// How long an idle read waits inside the driver before it completes with no
// bytes and is issued again; the caller's own limit is kept by the wait.
constexpr DWORD kReadSliceMs = 100;
// The pause after a byte that ends a read.
constexpr DWORD kReadIntervalMs = 1;

// "COM5", "com5" or "\\.\COM5" -> "\\.\COM5"; other paths are taken as they are.
std::wstring DevicePath(const std::string& path)
{
    std::wstring wide(path.begin(), path.end());
    if (wide.compare(0, 4, L"\\\\.\\") == 0 || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    if (wide.size() > 3 && std::towupper(wide[0]) == L'C' && std::towupper(wide[1]) == L'O' &&
        std::towupper(wide[2]) == L'M')
        return L"\\\\.\\" + wide;
    return wide;
}

// The lock object's name: one per port, whatever spelling the path has.
std::wstring LockName(const std::wstring& devicePath)
{
    std::wstring name = L"Local\\DeviceMgrPlugin.AtPort.";
    for (wchar_t c : devicePath)
        name += c == L'\\' ? L'_' : static_cast<wchar_t>(std::towupper(c));
    return name;
}

bool IsAsciiPath(const std::string& path)
{
    for (unsigned char c : path) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return !path.empty();
}

// Port time is real time, as the device keeps it (not the platform clock,
// which tests make virtual).
int64_t RealNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CloseIfOpen(void*& handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = nullptr;
}

// Waits for an overlapped call on port until deadline; a call still pending
// then is cancelled. Returns whether it completed, with the bytes moved and
// the call's error (0 when it succeeded).
bool FinishOverlapped(HANDLE port, OVERLAPPED& overlapped, int64_t deadline, DWORD& moved, DWORD& error)
{
    moved = 0;
    error = 0;
    for (;;) {
        const int64_t left = deadline - RealNowMs();
        const DWORD wait = ::WaitForSingleObject(overlapped.hEvent, left > 0 ? static_cast<DWORD>(left) : 0);
        if (wait == WAIT_OBJECT_0)
            break;
        if (wait != WAIT_TIMEOUT || RealNowMs() >= deadline) {
            ::CancelIoEx(port, &overlapped);
            break;
        }
    }
    // After a cancel the call completes with what had already moved.
    if (!::GetOverlappedResult(port, &overlapped, &moved, TRUE))
        error = ::GetLastError();
    return error != ERROR_OPERATION_ABORTED;
}

} // namespace

CSerialPort::~CSerialPort()
{
    Close();
}

PortOpen CSerialPort::Open(const std::string& path, int baud)
{
    Close();
    if (!IsAsciiPath(path))
        return PortOpen::Missing;
    const std::wstring device = DevicePath(path);
    HANDLE lock = ::CreateMutexW(nullptr, FALSE, LockName(device).c_str());
    if (!lock)
        return PortOpen::Failed;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(lock);
        return PortOpen::Busy;
    }
    m_hLock = lock;
    HANDLE port = ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        Close();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return PortOpen::Busy;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PortOpen::Missing : PortOpen::Failed;
    }
    m_hPort = port;
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadIntervalMs;
    timeouts.ReadTotalTimeoutConstant = kReadSliceMs;
    m_hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hEvent || !::GetCommState(port, &dcb)) {
        Close();
        return PortOpen::Failed;
    }
    switch (baud) {
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 230400:
    case 460800:
    case 921600:
        dcb.BaudRate = static_cast<DWORD>(baud);
        break;
    default:
        dcb.BaudRate = 115200;
    }
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!::SetCommState(port, &dcb) || !::SetCommTimeouts(port, &timeouts)) {
        Close();
        return PortOpen::Failed;
    }
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return PortOpen::Ok;
}

void CSerialPort::Close()
{
    if (m_hPort)
        ::CancelIoEx(m_hPort, nullptr);
    CloseIfOpen(m_hPort);
    CloseIfOpen(m_hEvent);
    CloseIfOpen(m_hLock); // the lock goes with the port
}

PortIo CSerialPort::Write(const std::string& data, int timeoutMs)
{
    if (!m_hPort)
        return PortIo::Gone;
    const int64_t deadline = RealNowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_hEvent;
        ::ResetEvent(m_hEvent);
        const DWORD chunk = static_cast<DWORD>(data.size() - done > 4096 ? 4096 : data.size() - done);
        DWORD moved = 0;
        DWORD error = 0;
        if (!::WriteFile(m_hPort, data.data() + done, chunk, nullptr, &overlapped)) {
            error = ::GetLastError();
            if (error != ERROR_IO_PENDING)
                return PortIo::Gone;
        }
        if (!FinishOverlapped(m_hPort, overlapped, deadline, moved, error))
            return PortIo::Timeout;
        if (error != 0)
            return PortIo::Gone;
        done += moved;
        if (done < data.size() && RealNowMs() >= deadline)
            return PortIo::Timeout;
    }
    return PortIo::Ok;
}

PortIo CSerialPort::Read(std::string& out, int timeoutMs)
{
    if (!m_hPort)
        return PortIo::Gone;
    const int64_t deadline = RealNowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        char buffer[512];
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_hEvent;
        ::ResetEvent(m_hEvent);
        DWORD moved = 0;
        DWORD error = 0;
        if (!::ReadFile(m_hPort, buffer, sizeof(buffer), nullptr, &overlapped)) {
            error = ::GetLastError();
            if (error != ERROR_IO_PENDING)
                return error == ERROR_TIMEOUT ? PortIo::Timeout : PortIo::Gone;
        }
        const bool completed = FinishOverlapped(m_hPort, overlapped, deadline, moved, error);
        if (moved > 0) {
            out.append(buffer, moved);
            return PortIo::Ok;
        }
        // An idle slice ends with no bytes: Windows completes it, Wine fails
        // it with ERROR_TIMEOUT. Any other failure is a port that has gone.
        if (completed && error != 0 && error != ERROR_TIMEOUT)
            return PortIo::Gone;
        if (!completed || RealNowMs() >= deadline)
            return PortIo::Timeout;
    }
}

} // namespace atdev
