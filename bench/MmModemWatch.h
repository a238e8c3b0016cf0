// What a private ModemManager tells about its one modem, read on a D-Bus
// connection of the benchmark's own: the modem's object path, its state, the
// lock it asks to be lifted and its SIM object. A read is one call on the
// bus, so waiting by polling costs the daemon little and resolves a few
// milliseconds.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>

namespace mmbench {

struct ModemView {
    bool bPresent = false;
    std::string strPath;
    std::string strSimPath;
    int nState = 0;               // MMModemState
    unsigned nUnlockRequired = 0; // MMModemLock
};

class CModemWatch {
public:
    explicit CModemWatch(const std::string& address)
    {
        GError* error = nullptr;
        m_pConnection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) {
            m_strError = error->message;
            g_error_free(error);
        }
    }
    ~CModemWatch()
    {
        if (m_pConnection) {
            g_dbus_connection_close_sync(m_pConnection, nullptr, nullptr);
            g_object_unref(m_pConnection);
        }
    }
    CModemWatch(const CModemWatch&) = delete;
    CModemWatch& operator=(const CModemWatch&) = delete;

    bool Connected() const { return m_pConnection != nullptr; }
    const std::string& Error() const { return m_strError; }

    // The first modem the daemon lists, with its properties now.
    ModemView Read()
    {
        ModemView view;
        if (!m_pConnection)
            return view;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            m_pConnection, "org.freedesktop.ModemManager1", "/org/freedesktop/ModemManager1",
            "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (!reply) {
            m_strLastReadError = error ? error->message : "no reply";
            g_clear_error(&error);
            return view;
        }
        m_strLastReadError.clear();
        GVariant* objects = g_variant_get_child_value(reply, 0);
        GVariantIter it;
        g_variant_iter_init(&it, objects);
        const gchar* path = nullptr;
        GVariant* interfaces = nullptr;
        while (!view.bPresent && g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &interfaces)) {
            GVariant* modem =
                g_variant_lookup_value(interfaces, "org.freedesktop.ModemManager1.Modem", G_VARIANT_TYPE("a{sv}"));
            if (modem) {
                view.bPresent = true;
                view.strPath = path;
                g_variant_lookup(modem, "State", "i", &view.nState);
                g_variant_lookup(modem, "UnlockRequired", "u", &view.nUnlockRequired);
                const gchar* sim = nullptr;
                if (g_variant_lookup(modem, "Sim", "&o", &sim))
                    view.strSimPath = sim;
                g_variant_unref(modem);
            }
            g_variant_unref(interfaces);
        }
        g_variant_unref(objects);
        g_variant_unref(reply);
        return view;
    }

    // What the last read saw, for a failure's message.
    std::string Describe(const ModemView& view) const
    {
        if (!m_strLastReadError.empty())
            return "the last read failed: " + m_strLastReadError;
        if (!view.bPresent)
            return "no modem listed";
        return view.strPath + " state " + std::to_string(view.nState) + ", unlock required " +
               std::to_string(view.nUnlockRequired) + ", SIM " + (view.strSimPath.empty() ? "none" : view.strSimPath);
    }

    // Reads until done(view) holds or limitMs pass; the last view read.
    template <class Done>
    ModemView WaitFor(Done done, int limitMs, int pollMs = 2)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        ModemView view = Read();
        while (!done(view) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            view = Read();
        }
        return view;
    }

private:
    GDBusConnection* m_pConnection = nullptr;
    std::string m_strError;
    std::string m_strLastReadError;
};

} // namespace mmbench
