// The udev side of the port source: enumeration of tty devices with a USB
// interface parent, and a monitor on the tty subsystem.
#include <cstdlib>
#include <libudev.h>
#include <poll.h>

#include "PortSource.h"

namespace atdev {
namespace {

// Lets a UdevPtr drop its reference when it goes out of scope, so that the early return and
// continue paths need no cleanup. unique_ptr does not call it for null.
struct UdevDeleter {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// A device the user keeps away from this module's probing (a udev rule
// setting DMP_AT_IGNORE=1, e.g. on a serial adapter that is no modem).
bool Ignored(udev_device* device)
{
    const char* value = udev_device_get_property_value(device, "DMP_AT_IGNORE");
    return value && value[0] == '1';
}

// Holds the udev context and, when it can be had, a monitor. List scans afresh on each call and
// does not depend on the monitor.
class CUdevPortSource : public IPortSource {
public:
    bool Init()
    {
        m_pUdev.reset(udev_new());
        if (!m_pUdev)
            return false;
        m_pMonitor.reset(udev_monitor_new_from_netlink(m_pUdev.get(), "udev"));
        // A missing monitor is no error: Init still succeeds, and WaitChange falls back to a plain
        // pause. The filter is set before receiving starts, so that events of other subsystems are
        // not queued.
        if (m_pMonitor) {
            udev_monitor_filter_add_match_subsystem_devtype(m_pMonitor.get(), "tty", nullptr);
            if (udev_monitor_enable_receiving(m_pMonitor.get()) != 0)
                m_pMonitor.reset();
        }
        return true;
    }

    std::vector<PortCandidate> List() override
    {
        std::vector<PortCandidate> list;
        UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(m_pUdev.get()));
        if (!enumerate)
            return list;
        udev_enumerate_add_match_subsystem(enumerate.get(), "tty");
        udev_enumerate_scan_devices(enumerate.get());
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
        {
            UdevPtr<udev_device> device(udev_device_new_from_syspath(m_pUdev.get(), udev_list_entry_get_name(entry)));
            if (!device)
                continue;
            const char* node = udev_device_get_devnode(device.get());
            // Parents belong to the child: not unreferenced here.
            udev_device* interface =
                udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_interface");
            udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device.get(), "usb", "usb_device");
            // A tty without a USB interface parent, such as a virtual console, drops out here. The
            // ignore property counts on the tty itself or on its USB device, and there it hides
            // all ports of the device.
            if (!node || !interface || !usb || Ignored(device.get()) || Ignored(usb))
                continue;
            const char* number = udev_device_get_sysattr_value(interface, "bInterfaceNumber");
            const char* path = udev_device_get_devpath(usb);
            if (!number || !path)
                continue;
            PortCandidate candidate;
            // Copied into strings, because node and path point into objects that are freed with
            // device at the end of this pass.
            candidate.strDevice = node;
            candidate.strUsbPath = path;
            // sysfs gives this number in hexadecimal: "0a" becomes 10.
            candidate.nInterface = static_cast<int>(strtol(number, nullptr, 16));
            list.push_back(candidate);
        }
        return list;
    }

    bool WaitChange(int timeoutMs) override
    {
        if (!m_pMonitor) {
            // With no descriptors poll just sleeps for timeoutMs, so a caller's loop keeps its
            // pace. False here does not mean that nothing changed.
            pollfd none{-1, 0, 0};
            poll(&none, 0, timeoutMs);
            return false;
        }
        pollfd p{udev_monitor_get_fd(m_pMonitor.get()), POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        bool changed = false;
        // Takes out the queued events together, so that a burst from one modem with several ports
        // is reported once and does not wake the next call.
        while (UdevPtr<udev_device> device{udev_monitor_receive_device(m_pMonitor.get())})
            changed = true;
        return changed;
    }

private:
    UdevPtr<udev> m_pUdev;
    UdevPtr<udev_monitor> m_pMonitor;
};

} // namespace

std::unique_ptr<IPortSource> CreateUdevPortSource()
{
    auto source = std::make_unique<CUdevPortSource>();
    if (!source->Init())
        return nullptr;
    return source;
}

} // namespace atdev
